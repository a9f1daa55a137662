#pragma once
#include <string_view>

#include "project/project_state.h"
#include "runtime/str.h"

/// A list as file text: one item per line; an empty list is a single line feed.
Str listText(const StrVec& items);
Str listText(const StrSet& items);

/// Writes one of this project's state files with writeIfChanged, then (with
/// -D I, or a "._idata_" entry in the project directory) copies it into the
/// project directory for inspection. Logs a failed write.
bool writeStateFile(const Str& path, std::string_view text);

/// Writes the per-architecture list files, the project-wide lists, the IDE
/// lists and TXT_VARS into PROJ_BUILD_DIR.
bool saveVars(ProjectState& project);
