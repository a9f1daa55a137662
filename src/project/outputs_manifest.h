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
  bool deployed = false;  ///< copied into the deploy tree (else a build output)
  int64_t size = 0;
  int64_t mtime = 0;
  Str path;
};

/// What a successful run made, deployed, and which sub-projects it had.
struct OutputsManifest {
  std::vector<ManifestEntry> files;
  StrVec subProjects;
};

/// The manifest at PATH; nothing when it is missing, not a regular file, too
/// large or damaged (so that the project counts as never built).
std::optional<OutputsManifest> readOutputsManifest(const Str& path);

/// The manifest of BUILT and DEPLOYED (paths) with their current status.
OutputsManifest takeOutputsManifest(const StrSet& built, const StrSet& deployed,
                                    const StrVec& subProjects);

/// Writes MANIFEST to PATH (only when it changed).
bool writeOutputsManifest(const Str& path, const OutputsManifest& manifest);

/// The first recorded file that is missing or whose size or time is not the
/// recorded one; empty when every file is as recorded.
Str firstChangedOutput(const OutputsManifest& manifest);
