#pragma once
#include <string_view>

#include "project/project_state.h"
#include "runtime/str.h"

/// Scans the project directory (and the directories of WP_SCAN_DIR_ADD) for
/// regular files, leaving out what WP_SCAN_NOT names, into scanAll; then
/// dumps the variables at "scan" and detects the sub-projects.
bool scanProject(ProjectState& project);

/// The paths a *_DIR_ADD value names: its items (separated by blanks, line
/// ends or '|') expanded as path patterns, in order.
StrVec expandDirAddList(std::string_view value);
