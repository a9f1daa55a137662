#include "jobs/job_waits.h"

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

// waitAll, telling the user what it still waits for whenever nothing has
// ended for the hang timeout (a compiler that hangs is named).
bool waitWithHangReport(JobRunner& runner) {
  const JobsState& j = jobsState();
  if (runner.slotCount() < 1) return false;
  bool ok = true;
  int64_t lastChange = nowMonoNs();
  while (runner.pendingCount() != 0) {
    const int before = runner.pendingCount();
    ok = runner.poll() && ok;
    // A job of the other runner may hold the slot this one waits for.
    if (runner.waitsForToken())
      for (JobRunner* other : {j.pool.get(), j.backend.get()})
        if (other != nullptr && other != &runner && other->pendingCount() != 0) other->poll();
    const int64_t now = nowMonoNs();
    if (runner.pendingCount() != before) lastChange = now;
    if (j.hangTimeoutNs >= 1 && now - lastChange >= j.hangTimeoutNs) {
      logMsg(kInfo, "Waiting for : %s | Timeout %0.3f sec",
             joinVec(runner.runningJobs(), ' ').c_str(), j.hangTimeoutSec);
      lastChange = now;
    }
    if (runner.runningCount() > 0 || runner.waitsForToken()) sleepMs(runner.drainMs());
  }
  return ok && !runner.failed();
}

bool waitLabelled(JobRunner& runner, std::string_view label) {
  JobsState& j = jobsState();
  const bool ok = waitWithHangReport(runner);
  const Str l(label);
  if (!ok && !l.empty()) {
    logMsg(kError, "Jobs Wait failed @ %s", l.c_str());
    runner.reset();
    return false;
  }
  if (!ok) j.buildFailed = true;
  const long long poolLeft = j.pool ? j.pool->pendingCount() : 0;
  const long long backendLeft = j.backend ? j.backend->pendingCount() : 0;
  if (poolLeft != 0 || backendLeft != 0)
    logMsg(kError, "Jobs ToDo 1:%lli 2:%lli @ %s", poolLeft, backendLeft, l.c_str());
  runner.reset();
  return ok && poolLeft == 0 && backendLeft == 0;
}

// Takes the pool's finished jobs off the list of names still waited for.
void crossOffFinished() {
  JobsState& j = jobsState();
  for (const JobRecord& rec : j.finishedJobs) {
    if (debugLetterOn('j')) logMsg(kInfo, "Jobs << %s ::", rec.name.c_str());
    j.waitingFor.erase(std::remove(j.waitingFor.begin(), j.waitingFor.end(), rec.name),
                       j.waitingFor.end());
    j.lastActivity = nowMonoNs();
  }
  j.finishedJobs.clear();
}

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
  for (const Str& word : shellSplit(launcher))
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
  j.waitBeforeMs = setup.waitBeforeMs < 0 ? kDefaultWaitBeforeMs : setup.waitBeforeMs;
  j.waitEachMs = setup.waitEachMs < 0 ? kDefaultWaitEachMs : setup.waitEachMs;
  j.waitEachHangMs = setup.waitEachHangMs < 0 ? kDefaultWaitEachHangMs : setup.waitEachHangMs;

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
  if (setup.topLevel && debugLetterOn('j'))
    logMsg(traceLevel(), "Job hang timeout %.3f sec %lli ms", secs,
           static_cast<long long>(j.hangTimeoutNs / 1'000'000));
  return true;
}

bool waitPoolLabelled(std::string_view label) {
  return waitLabelled(*jobsState().pool, label);
}

bool waitBackendLabelled(std::string_view label) {
  return waitLabelled(*jobsState().backend, label);
}

bool waitJobsWithReport(std::string_view label) {
  JobsState& j = jobsState();
  if (j.waitingFor.empty()) {
    const bool ok = waitPoolLabelled(label);
    j.finishedJobs.clear();
    return ok;
  }
  bool ok = true;
  while (j.pool->pendingCount() > 0) {
    ok = j.pool->poll() && ok;
    crossOffFinished();
    const Str hung = hungWaitingFor();
    if (!hung.empty())
      logMsg(kInfo, "Waiting for : %s | Timeout %0.3f sec", hung.c_str(), j.hangTimeoutSec);
    if (j.pool->runningCount() > 0 || j.pool->waitsForToken()) sleepMs(j.pool->drainMs());
  }
  ok = ok && !j.pool->failed();
  j.pool->reset();
  j.waitingFor.clear();
  j.finishedJobs.clear();
  return ok;
}

Str hungWaitingFor() {
  JobsState& j = jobsState();
  const int64_t now = nowMonoNs();
  if (j.waitingFor.empty() || j.hangTimeoutNs < 1 || j.lastActivity < 1 ||
      now - j.lastActivity < j.hangTimeoutNs)
    return {};
  j.lastActivity = now;
  return joinVec(j.waitingFor, ' ');
}

bool waitAllJobsLabelled(std::string_view label) {
  JobsState& j = jobsState();
  JobRunner& pool = *j.pool;
  JobRunner& backend = *j.backend;
  bool ok = true;
  int64_t lastChange = nowMonoNs();
  // Both are polled in each pass, so that the queue of neither waits for the
  // other's jobs to end. A failed runner drops its queue; what it still runs
  // is waited for, so that nothing outlives the wait.
  while (pool.pendingCount() + backend.pendingCount() != 0) {
    const int before = pool.pendingCount() + backend.pendingCount();
    if (pool.pendingCount() != 0) ok = pool.poll() && ok;
    if (backend.pendingCount() != 0) ok = backend.poll() && ok;
    crossOffFinished();
    const int64_t now = nowMonoNs();
    if (pool.pendingCount() + backend.pendingCount() != before) lastChange = now;
    if (j.hangTimeoutNs >= 1 && now - lastChange >= j.hangTimeoutNs) {
      StrVec running = backend.runningJobs();
      for (const Str& job : pool.runningJobs()) running.push_back(job);
      logMsg(kInfo, "Waiting for : %s | Timeout %0.3f sec", joinVec(running, ' ').c_str(),
             j.hangTimeoutSec);
      lastChange = now;
    }
    if (pool.runningCount() + backend.runningCount() > 0 || pool.waitsForToken() ||
        backend.waitsForToken())
      sleepMs(std::min(pool.drainMs(), backend.drainMs()));
  }
  crossOffFinished();
  ok = ok && !pool.failed() && !backend.failed();
  if (!ok) logMsg(kError, "Jobs Wait failed @ %s", Str(label).c_str());
  pool.reset();
  backend.reset();
  j.waitingFor.clear();
  return ok;
}
