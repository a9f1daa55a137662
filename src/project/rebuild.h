#pragma once
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

#include "patterns/fs_listing.h"
#include "project/project_state.h"
#include "runtime/str.h"

/// How cachedMtime looks at a file.
enum class TimeLookup {
  Once,       ///< the cached time when above 0, else read and stored
  Reread,     ///< read and stored
  CacheOnly,  ///< the cached time or 0; the file is not looked at
};

/// The modification time of PATH (0 for a missing file) through PROJECT's
/// cache, so that a run sees one time per file.
int64_t cachedMtime(ProjectState& project, const Str& path, TimeLookup lookup = TimeLookup::Once);

/// Forgets the cached time of PATH.
void forgetMtime(ProjectState& project, const Str& path);

/// The first entry of MAP, in path order, whose target was modified or had
/// its status changed at or after REF, and that time.
std::pair<Str, int64_t> firstNewer(const ScanMap& map, int64_t ref);

/// With N_BUILD_ON_NEWER_LIBS at 1 or more, lists the deploy directories of
/// NEEDED (the names the project depends on) into libFiles, libsNewest.
void gatherNewerLibs(ProjectState& project, const StrSet& needed);

/// Takes one reason for a rebuild: a prefix and the path that gave it.
using MissSink = std::function<void(std::string_view prefix, std::string_view detail)>;

/// Compares the STEP_SUCCESS time with the newest time of each group of
/// inputs (sources, scan, include directories, configuration, the program,
/// libraries) and hands a reason to MISS for each newer group. Does nothing
/// when ALREADY_MISSED. CONF_FILES and CONF_NEWEST are the configuration's.
void decideRebuild(ProjectState& project, bool alreadyMissed, const ScanMap& confFiles,
                   int64_t confNewest, const MissSink& miss);
