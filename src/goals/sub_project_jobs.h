#pragma once
#include <string_view>

#include "project/project_state.h"
#include "runtime/str.h"

/// The command that builds directory DIR with ARGS by a child instance of
/// this very program (by its own path, whatever PATH holds).
Str childInstanceCommand(std::string_view dir, std::string_view args);

/// Submits the child instance that runs GOAL (or any arguments) in
/// sub-project NAME of PROJECT to the job pool, and awaits it by name. With
/// ERR_FILE its standard error is appended to that file instead of going to ours.
bool startSubProjectJob(const ProjectState& project, std::string_view name, std::string_view goal,
                        std::string_view errFile = {});

/// True when sub-project NAME (of PROJECT)'s proof shows that its build (GOAL "all") would
/// skip its steps: then the lines its run would write are written here, and
/// no child instance is started.
bool skipProvenSubProject(const ProjectState& project, std::string_view name,
                          std::string_view goal);
