#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "fs/file_status.h"
#include "project/project_state.h"
#include "runtime/str.h"

/// The file in a build directory that proves, by file statuses alone, that a
/// run of the build goal there would skip its steps again.
inline constexpr const char* kRunProofName = "TXT_SKIP_PROOF";

/// What an instance's skip decision may depend on besides files.
struct ProofKeyParts {
  Str cwd;          ///< the directory the instance was started in
  StrVec args;      ///< its arguments after the program
  StrVec env;       ///< its environment as it was started ("NAME=value")
  Str host;         ///< the machine's name
  Str program;      ///< the program's own path
  Str mainConfDir;  ///< the main configuration directory found
};

/// The key of PARTS: the environment without the values that differ from run
/// to run without meaning anything (the job budget's, the shell's own), in
/// name order, with the rest.
uint64_t proofKey(const ProofKeyParts& parts);

/// One path the decision read, as it was when the proof was taken.
struct ProofEntry {
  Str path;
  FileKind kind = FileKind::None;  ///< None when missing
  FileStatus status;
  bool operator==(const ProofEntry&) const = default;
};

/// Everything a successful run's skip decision read.
struct RunProof {
  int64_t takenAt = 0;  ///< file-system time before the run read any input
  uint64_t key = 0;
  Str log;  ///< what the run wrote to the log, which a skip writes again
  std::vector<ProofEntry> entries;
  bool operator==(const RunProof&) const = default;
};

/// The status of PATH and its kind.
using StatusProbe = std::function<FileStatus(const Str& path, FileKind& kind)>;

/// The proof of PATHS (absolute) as PROBE finds them now.
RunProof takeRunProof(int64_t takenAt, uint64_t key, const StrSet& paths, const StatusProbe& probe);

/// The text of PROOF, and back; nothing for a text that is damaged, cut
/// short or of another version.
Str runProofText(const RunProof& proof);
std::optional<RunProof> parseRunProof(std::string_view text);

/// Why PROOF does not show now that nothing it covers changed, for a run
/// whose key is KEY: empty when it does. A status that changed at or after
/// the proof was taken cannot tell a later change in the same clock tick
/// apart, so it is a doubt too.
Str proofDoubt(const RunProof& proof, uint64_t key, const StatusProbe& probe);

/// The paths PROJECT's skip decision read (absolute): its scan, its
/// include directories, its configuration, the program, its needed
/// libraries' deployed files, its state files and the outputs of its last
/// success (with its sub-projects'). START_DIR: where the instance started.
StrSet decisionInputs(const ProjectState& project, const Str& startDir);

/// Writes the proof of PROJECT's decision, with the LOG its run wrote, into
/// its build directory (into a temporary file renamed over the old one).
bool writeProjectProof(const ProjectState& project, const ProofKeyParts& parts,
                       std::string_view log);

/// Removes the proof in the build directory of PATHS: the run may change
/// what it covers.
void removeProjectProof(const ProjectPaths& paths);

/// Empty when the proof in BUILD_DIR shows that a run of KEY would skip (LOG
/// then holds what that run would write); else the doubt.
Str projectProofDoubt(const Str& buildDir, uint64_t key, Str& log);
