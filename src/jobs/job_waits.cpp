#include "jobs/job_waits.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "fs/fs_query.h"
#include "jobs/jobs_state.h"
#include "log/logger.h"
#include "runtime/clock.h"
#include "runtime/list.h"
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
    const int64_t now = nowMonoNs();
    if (runner.pendingCount() != before) lastChange = now;
    if (j.hangTimeoutNs >= 1 && now - lastChange >= j.hangTimeoutNs) {
      logMsg(kInfo, "Waiting for : %s | Timeout %0.3f sec",
             joinVec(runner.runningJobs(), ' ').c_str(), j.hangTimeoutSec);
      lastChange = now;
    }
    if (runner.runningCount() > 0) sleepMs(runner.drainMs());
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

}  // namespace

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
  j.pool->setFinishedSink(&j.finishedJobs);
  j.backend->setFinishedSink(&j.finishedCommands);
  if (!j.pool->init(j.jobsMax) || !j.backend->init(j.jobsMax)) {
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
    if (j.pool->runningCount() > 0) sleepMs(j.pool->drainMs());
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
    if (pool.runningCount() + backend.runningCount() > 0)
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
