#pragma once
#include <string_view>

#include "project/project_state.h"

/// With --init, after the configuration is evaluated: a project file in every
/// directory below the project that holds another tool's build file and
/// sources (none in a test directory: its sources are tests of the project
/// around it), made from the main configuration's init file; the project's
/// own file too when --init made it in this run. Above other projects a
/// project is phony, with one main an exe (that needs the libraries found),
/// without one a lib. Never overwrites a file; logs every file it writes.
bool initProjectTree(ProjectState& project, std::string_view initConfName);
