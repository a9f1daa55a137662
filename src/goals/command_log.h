#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>

#include "goals/up_to_date.h"
#include "project/project_state.h"
#include "runtime/str.h"

/// The command log's name in the build directory.
inline constexpr const char* kCommandLogName = "TXT_CMD_LOG";

/// A command log larger than this is taken as damaged, and started afresh.
inline constexpr int64_t kCommandLogMaxBytes = int64_t{256} << 20;

/// What a command depends on besides its inputs: its text and the content of
/// every "@file" it names (the flag files of the build directory).
Str commandSignature(std::string_view command);

/// How an output is made: a compile writes a dependency file and searches
/// include directories, a link does neither.
enum class OutputKind { Compile, Link, CompileLink };

/// The up-to-date checks of one job function call in PROJECT: each file's
/// status is looked at once for all its outputs.
class OutputChecks {
 public:
  explicit OutputChecks(const ProjectState& project);
  ~OutputChecks();
  OutputChecks(const OutputChecks&) = delete;
  OutputChecks& operator=(const OutputChecks&) = delete;

  /// Decides whether OUT, made by COMMAND (whose signature is SIGNATURE)
  /// from INPUTS in the context directory, must be made again. Stores the
  /// record of an output that only saw times change; keeps, for one that is
  /// out of date, the statuses its record will be made of after the job.
  UpToDate decide(const Str& out, const Str& command, const Str& signature, const StrVec& inputs,
                  OutputKind kind);

 private:
  StrVec tools(const Str& command, const Str& baseDir);

  std::unique_ptr<FileProbe> probe_;
  std::map<Str, Str> toolPaths_;  ///< command word -> the program it runs ("" when none)
  int64_t started_ = 0;           ///< file-system time before the first job of the call
  Str logPath_;                   ///< the command log in the build directory
  const ProjectState& project_;   ///< names a compile's dependency file
};

/// Forgets OUTPUT's record (and its old dependency file) before its job
/// starts: a job that never finishes (interrupted, killed, failed) leaves its
/// output without one, so the next run makes it again.
void dropCommandRecord(const Str& output);

/// Records the outputs of the finished command jobs that succeeded.
void recordFinishedCommands();
