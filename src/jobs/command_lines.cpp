/*
 * Runs a job's command lines one by one. Each line loses its leading '-' and '@' marks, goes to
 * the interpreter first, and goes to the shell when the interpreter declines it. A sequence stops
 * at the first line that fails. runJobText checks the terminator, runs the text and stores the
 * status and signal in the record. While it runs, a thread-local holds the record's output
 * descriptor for jobOutputFd to return.
 */
#include "jobs/command_lines.h"

#include "fs/fs_query.h"
#include "jobs/jobs_state.h"
#include "jobs/process.h"
#include "log/logger.h"
#include "runtime/list.h"
#include "runtime/text.h"

std::string_view stripLinePrefixes(std::string_view line, bool& ignoreFailure) {
  ignoreFailure = false;
  // Marks may repeat with blanks between them: " - @ make" gives "make" with ignoreFailure set.
  for (;;) {
    line = trimStart(line);
    if (line.starts_with('-')) {
      ignoreFailure = true;
      line.remove_prefix(1);
    } else if (line.starts_with('@')) {
      line.remove_prefix(1);
    } else {
      return line;
    }
  }
}

CommandResult runCommandLine(std::string_view line, LineInterpreter interpreter, JobRecord* job) {
  bool ignoreFailure = false;
  const std::string_view rest = trimEnd(stripLinePrefixes(line, ignoreFailure));
  CommandResult r;
  if (rest.empty()) return r;
  Str cmd(rest);
  const LineOutcome taken = interpreter != nullptr ? interpreter(cmd) : LineOutcome::NotMine;
  if (taken == LineOutcome::NotMine)
    r.status = runShell(cmd, job, &r.signal);
  else
    r.status = taken == LineOutcome::Done ? 0 : 2;
  r.ok = r.status == 0;
  if (!r.ok) r.failedLine = cmd;
  // A failure marked '-' yields the default result (ok, status 0, no signal), so runCommandLines
  // carries on to the next line.
  if (ignoreFailure) return CommandResult{};
  return r;
}

CommandResult runCommandLines(std::string_view text, LineInterpreter interpreter, JobRecord* job) {
  // Empty text runs nothing and returns this default, successful result.
  CommandResult last;
  size_t pos = 0;
  Str line;
  while (nextLine(text, pos, line)) {
    last = runCommandLine(line, interpreter, job);
    if (!last.ok) break;
  }
  return last;
}

namespace {

// Thread-local so that each worker thread sees only the job it runs; -1 outside any scope.
thread_local int tJobOutputFd = -1;

// Names the job's output file to the lines it runs, while they run.
class JobOutputScope {
 public:
  // Saves the previous value so that nested scopes restore it in turn.
  explicit JobOutputScope(int fd) : saved_(tJobOutputFd) { tJobOutputFd = fd; }
  ~JobOutputScope() { tJobOutputFd = saved_; }
  JobOutputScope(const JobOutputScope&) = delete;
  JobOutputScope& operator=(const JobOutputScope&) = delete;

 private:
  int saved_;
};

}  // namespace

int jobOutputFd() {
  return tJobOutputFd;
}

bool runJobText(JobRecord& rec) {
  const JobOutputScope scope(rec.outputFd);
  std::string_view text = rec.text;
  // Without the terminator nothing runs: the job ends with status 2.
  if (!text.ends_with(kJobTextEnd)) {
    rec.exitCode = 2;
    rec.finished = true;
    return false;
  }
  text.remove_suffix(kJobTextEnd.size());
  const CommandResult r = runCommandLines(text, jobsState().interpreter, &rec);
  rec.exitCode = r.status;
  rec.signal = r.signal;
  rec.finished = true;
  if (!r.ok && debugLetterOn('x')) {
    logLines(kInfo, "bg run", text, "");
    logMsg(kError, "bg run error: %i | Cmd: %s | cwd: %s", r.status, r.failedLine.c_str(),
           currentDir().c_str());
  }
  return r.ok;
}
