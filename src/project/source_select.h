#pragma once
#include <string_view>

#include "patterns/fs_listing.h"
#include "project/project_state.h"
#include "runtime/str.h"

/// Sorts the files of this project (scanAll less the sub-projects' files and
/// what WP_BUILD_NOT names) into main sources, headers, public headers,
/// public documents and resources; collects the include directories and their
/// files, the files whose change forces a rebuild and the IDE file list.
bool selectProjectFiles(ProjectState& project);

/// The keys of MAP (not ending in '/') that have a component matching YES;
/// an empty YES selects nothing.
StrVec keepByComponent(const ScanMap& map, std::string_view yes);

/// The parent directories of PATHS, normalised, without trailing separators
/// ("." for a path without a directory).
StrSet directoriesOf(const StrVec& paths);

/// PATHS made absolute against PROJ_DIR where relative, normalised.
StrSet absoluteOf(const StrVec& paths, std::string_view projDir);
