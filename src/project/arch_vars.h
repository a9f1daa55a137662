#pragma once
#include <cstdint>
#include <string_view>

#include "project/project_state.h"
#include "runtime/str.h"

/// Computes the lists of architecture INDEX: names, needed libraries, include
/// and library directories, compile and link flags, objects and deploy items.
bool splitArchVars(ProjectState& project, int64_t index);

/// Every record is in use and named as its entry of the architecture list.
bool verifyArchs(const ProjectState& project);

/// Splits flag TEXT into single flags: a flag runs from a '-' after a blank
/// to the next such '-', so "-I dir" stays one flag.
StrVec splitFlags(std::string_view text);
