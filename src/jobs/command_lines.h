#pragma once
#include <string_view>

#include "jobs/job_record.h"
#include "runtime/str.h"

/// What a line's interpreter made of it: not its own (it goes to the shell),
/// run and succeeded, or run and failed.
enum class LineOutcome { NotMine, Done, Failed };

/// Done when OK, else Failed: a line that was run.
constexpr LineOutcome ranLine(bool ok) {
  return ok ? LineOutcome::Done : LineOutcome::Failed;
}

/// Takes a line the shell need not see (it may rewrite a line it leaves to
/// the shell).
using LineInterpreter = LineOutcome (*)(Str& line);

/// The outcome of one or more command lines.
struct CommandResult {
  bool ok = true;
  int status = 0;  ///< exit status of the last line run
  int signal = 0;  ///< the signal that ended the last line's process; 0 when it exited
  Str failedLine;
};

/// LINE without its leading '-' (IGNORE_FAILURE is set) and '@' characters
/// and the blanks between them.
std::string_view stripLinePrefixes(std::string_view line, bool& ignoreFailure);

/// Runs one step or job line: leading "-" ignores its failure, "@" is
/// dropped; the interpreter gets it first, the shell otherwise. JOB, when
/// given, names the job the line belongs to in messages.
CommandResult runCommandLine(std::string_view line, LineInterpreter interpreter,
                             JobRecord* job = nullptr);

/// Runs the lines of TEXT in order, stopping at the first that fails.
CommandResult runCommandLines(std::string_view text, LineInterpreter interpreter,
                              JobRecord* job = nullptr);

/// Runs a job's text (which must end with the job-text terminator) and marks
/// REC finished with the exit code of the last line run.
bool runJobText(JobRecord& rec);

/// Where what the job this thread runs writes goes (its output file); -1
/// outside a job whose output is captured. The interpreter's own commands
/// (echo) write there, as the shell's would.
int jobOutputFd();
