#pragma once
#include <string_view>

#include "project/project_state.h"

/// Notes PATH as a build output of this run (a binary, a test).
void noteBuiltOutput(std::string_view path);

/// Notes PATH as an object this run compiled, which is linked into a product.
void noteBuiltObject(std::string_view path);

/// Notes PATH as a file this run copied into the deploy tree.
void noteDeployedFile(std::string_view path);

/// After a successful build of PROJECT: removes from the deploy tree what the last
/// successful run deployed and this one did not (also for sub-projects that
/// are gone), and records what this run made and deployed.
bool recordRunOutputs(const ProjectState& project);
