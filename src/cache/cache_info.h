#pragma once
#include <string_view>

#include "project/project_state.h"
#include "runtime/str.h"

/// The cache info file's name in the build directory.
inline constexpr const char* kCacheInfoName = "TXT_CACHE_INFO";

/// Reads the cache info saved in PROJECT's build directory; an empty or
/// missing one is the reason "Cache Empty".
void loadCacheInfo(const ProjectState& project);

/// Builds this run's cache info: the four directories, the values of the
/// variables LS_CACHE_VARS names, every file PROJECT's scan found and its
/// source directories.
void composeCacheInfo(const ProjectState& project);

/// A loaded text that is empty or differs is the reason "Cache Changed".
void compareCacheInfo();

/// Writes this run's cache info into PROJECT's build directory, unless the
/// file holds it already.
bool saveCacheInfo(const ProjectState& project);

/// Records a reason for a rebuild (PREFIX immediately followed by DETAIL).
void addCacheMiss(std::string_view reason);
void addCacheMiss2(std::string_view prefix, std::string_view detail);

/// True when a reason was recorded.
bool cacheMissed();

/// Tells the user "Cache Hit!" or "Cache Miss:" and why; true for a hit.
bool reportCache(std::string_view levelHeaderDashed);
