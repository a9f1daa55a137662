#include "jobs/job_setup.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "fs/fs_query.h"
#include "jobs/jobs_state.h"
#include "jobs/make_flags.h"
#include "jobs/process.h"
#include "log/logger.h"
#include "runtime/clock.h"
#include "runtime/list.h"
#include "runtime/number.h"
#include "runtime/path_text.h"
#include "runtime/processors.h"
#include "runtime/text.h"

namespace {

JobsType typeOf(char c) {
  switch (c) {
    case 'c':
      return JobsType::Current;
    case 't':
      return JobsType::Threads;
    case 'f':
      return JobsType::Files;
    case 'p':
      return JobsType::Pipes;
    default:
      return JobsType::None;
  }
}

// The budget of the whole tree: the jobserver MAKEFLAGS names when it can be
// joined; else, at the top of a tree, a pool made here for -j N, which the
// children join; else -j N of this process's own.
bool setUpTokens(const JobsSetup& setup, JobsState& j) {
  JobTokens& tokens = j.tokens;
  const JobServerAuth auth = findJobServer(setup.makeflags);
  if (auth.form != JobServerAuth::Form::None) {
    Str why;
    if (tokens.join(auth, setup.topLevel ? Str() : setup.tokensDir, why)) {
      logTrace('o', "Jobs share the jobserver '%s'", auth.word.c_str());
      // The instances below record their tokens for this one to give back.
      if (!setup.topLevel) return true;
      if (!tokens.makeLedgerDir(setup.tempDir)) return false;
      j.childTokensDir = tokens.ledgerDir();
      return true;
    }
    logMsg(kWarning,
           "MAKEFLAGS names the jobserver '%s', but %s: running %i jobs of our own (mark the "
           "make rule that starts this program with '+' to share make's job slots)",
           auth.word.c_str(), why.c_str(), j.jobsMax);
  }
  if (!setup.topLevel || j.jobsMax < 2) {
    tokens.useOwn(j.jobsMax);
    return true;
  }
  if (!tokens.createPool(j.jobsMax, setup.tempDir)) return false;
  logTrace('o', "Jobs share a pool of %i in '%s'", j.jobsMax, tokens.fifoPath().c_str());
  j.childMakeflags = makeflagsForPool(setup.makeflags, j.jobsMax, tokens.fifoPath());
  j.childTokensDir = tokens.ledgerDir();
  return true;
}

}  // namespace

int launcherHostSlots(std::string_view launcher) {
  Str distcc;
  // The launcher setting is a program and its options, split at blanks.
  for (const Str& word : splitItems(launcher, " \t"))
    if (pathBase(word) == "distcc") distcc = word;
  if (distcc.empty()) return 0;
  // distcc tells how many jobs its hosts take at once.
  JobRecord rec;
  PipeEnds ends;
  PipeRequest want;
  want.out = true;
  if (!startProcessPiped(rec, shellWord(distcc) + " -j 2>/dev/null", want, ends)) return 0;
  Str out;
  char buf[256];
  for (ssize_t n; (n = ::read(ends.out, buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(ends.out);
  waitProcess(rec);
  const auto slots = parseInt32(trimBoth(out));
  const int n = rec.exitCode == 0 && slots && *slots > 0 ? *slots : 0;
  logTrace('o', "Launcher '%s' takes %i compiles at once", distcc.c_str(), n);
  return n;
}

JobsChildEnv jobsChildEnv() {
  const JobsState& j = jobsState();
  return {j.childMakeflags, j.childTokensDir};
}

bool setJobsMax(int n) {
  JobsState& j = jobsState();
  if (n < 1) n = j.optionJobsCount;
  if (n < 1) {
    n = onlineProcessors();
    logTrace('o', "CPU cores %i", n);
  }
  j.jobsMax = n;
  if (verboseOn()) logMsg(kDebug, "Jobs Max %i", n);
  return true;
}

bool initJobs(const JobsSetup& setup) {
  JobsState& j = jobsState();
  const char typeLetter = setup.bgVariant.empty() ? 't' : setup.bgVariant.back();
  j.type = typeOf(typeLetter);
  logTrace('o', "Jobs Type %s %c | cwd: %s", setup.bgVariant.c_str(), typeLetter,
           currentDir().c_str());
  // The runner child is this very program, named by its path so that it
  // starts whether or not PATH leads to it.
  const Str self = ownExePath().empty() ? setup.exeName : ownExePath();
  j.runnerCommand =
      (j.type == JobsType::Files || j.type == JobsType::Pipes) ? shellWord(self) : Str();
  j.optionJobsCount = setup.jobsCount;
  if (!setJobsMax(0)) return false;
  j.waitBeforeMs = setup.waitBeforeMs < 0 ? -1 : setup.waitBeforeMs;
  j.waitEachMs = setup.waitEachMs < 0 ? -1 : setup.waitEachMs;
  j.waitEachHangMs = setup.waitEachHangMs < 0 ? -1 : setup.waitEachHangMs;

  const Str jobFileBase = pathJoin(setup.tempDir.empty() ? "/tmp" : setup.tempDir, setup.exeName);
  j.pool = makeProcessRunner();
  j.backend = makeCommandRunner(j.type, j.runnerCommand, jobFileBase);
  if (!setUpTokens(setup, j)) return false;
  j.pool->setFinishedSink(&j.finishedJobs);
  j.backend->setFinishedSink(&j.finishedCommands);
  j.pool->setTokens(&j.tokens);
  j.backend->setTokens(&j.tokens);
  // Compiles that a launcher sends to other hosts need no local slot; the
  // backend has room for as many as those hosts take.
  const int remote = setup.remoteJobs > 0 ? setup.remoteJobs : 0;
  j.backend->setRemoteSlots(remote);
  if (!j.pool->init(j.jobsMax) || !j.backend->init(std::max(j.jobsMax, remote))) {
    logMsg(kError, "Cannot set up the job runners for %i jobs of type %c", j.jobsMax, typeLetter);
    return false;
  }
  if (!j.pool->setWaits(j.waitBeforeMs, j.waitEachMs) ||
      !j.backend->setWaits(j.waitBeforeMs, j.waitEachMs)) {
    logMsg(kError, "Wrong job waits %lli ms and %lli ms", static_cast<long long>(j.waitBeforeMs),
           static_cast<long long>(j.waitEachMs));
    return false;
  }

  const Str timeout = setup.hangTimeout.empty() ? Str(kDefaultHangTimeoutSec) : setup.hangTimeout;
  const double secs = std::strtod(timeout.c_str(), nullptr);
  j.hangTimeoutSec = secs;
  j.hangTimeoutNs = secToNs(secs);
  if (setup.topLevel)
    logTrace(letterOnly('j'), "Job hang timeout %.3f sec %lli ms", secs,
             static_cast<long long>(j.hangTimeoutNs / 1'000'000));
  return true;
}
