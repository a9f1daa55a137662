#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "runtime/str.h"

/// The file in a build directory that lists what the project's last
/// successful run made and deployed.
inline constexpr const char* kOutputsManifestName = "TXT_OUTPUTS";

/// One file a successful run left, with its size and time then.
struct ManifestEntry {
  bool deployed = false;      ///< copied into the deploy tree (else a build output)
  bool intermediate = false;  ///< an object: a directory stamp may vouch for it
  int64_t size = 0;
  int64_t mtime = 0;
  Str path;
};

/// A directory of intermediate outputs whose entries had not changed when
/// the manifest was taken: while its times stay, none was added or removed.
struct DirStamp {
  int64_t mtime = 0;
  int64_t ctime = 0;
  Str path;
};

/// What a successful run made, deployed, and which sub-projects it had.
struct OutputsManifest {
  std::vector<ManifestEntry> files;
  std::vector<DirStamp> dirs;
  StrVec subProjects;
};

/// The manifest at PATH; nothing when it is missing, not a regular file, too
/// large or damaged (so that the project counts as never built).
std::optional<OutputsManifest> readOutputsManifest(const Str& path);

/// The manifest of BUILT, DEPLOYED and INTERMEDIATE (paths) with their
/// current status. CLOCK_FILE is stamped to tell which directory stamps can
/// be trusted; without it none is taken.
OutputsManifest takeOutputsManifest(const StrSet& built, const StrSet& deployed,
                                    const StrVec& subProjects, const StrSet& intermediate = {},
                                    const Str& clockFile = {});

/// Writes MANIFEST to PATH (only when it changed).
bool writeOutputsManifest(const Str& path, const OutputsManifest& manifest);

/// The first recorded file that is missing or whose size or time is not the
/// recorded one; empty when every file is as recorded. An intermediate file
/// in a directory whose stamp still holds is taken as there unasked.
Str firstChangedOutput(const OutputsManifest& manifest);
