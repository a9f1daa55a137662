#include "jobs/job_waits.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "driver/app_state.h"
#include "driver/logger.h"
#include "project/fs/fs_query.h"
#include "runtime/clock.h"
#include "runtime/list.h"
#include "runtime/path_text.h"
#include "runtime/processors.h"
#include "runtime/text.h"

namespace {

bool waitLabelled(JobRunner& runner, std::string_view label) {
  AppState& a = app();
  const bool ok = runner.waitAll();
  const Str l(label);
  if (!ok && !l.empty()) {
    logMsg(kError, "Jobs Wait failed @ %s", l.c_str());
    runner.reset();
    return false;
  }
  if (!ok) a.driver.buildFailed = true;
  const long long poolLeft = a.jobs.pool ? a.jobs.pool->pendingCount() : 0;
  const long long backendLeft = a.jobs.backend ? a.jobs.backend->pendingCount() : 0;
  if (poolLeft != 0 || backendLeft != 0)
    logMsg(kError, "Jobs ToDo 1:%lli 2:%lli @ %s", poolLeft, backendLeft, l.c_str());
  runner.reset();
  return ok && poolLeft == 0 && backendLeft == 0;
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
  AppState& a = app();
  if (n < 1) n = a.opts.jobsCount;
  if (n < 1) {
    n = onlineProcessors();
    logTrace('o', "CPU cores %i", n);
  }
  a.jobs.jobsMax = n;
  if (a.opts.verbosity < 0) logMsg(kDebug, "Jobs Max %i", n);
  return true;
}

bool initJobs() {
  AppState& a = app();
  RunOptions& o = a.opts;
  JobsState& j = a.jobs;
  if (o.bgVariant.empty()) o.bgVariant = "--bgt";
  o.jobsType = o.bgVariant.back();
  j.type = typeOf(o.jobsType);
  logTrace('o', "Jobs Type %s %c | cwd: %s", o.bgVariant.c_str(), o.jobsType, currentDir().c_str());
  // The runner child is this very program, named by its path so that it
  // starts whether or not PATH leads to it.
  const Str self = ownExePath().empty() ? a.driver.exeName : ownExePath();
  j.runnerCommand =
      (j.type == JobsType::Files || j.type == JobsType::Pipes) ? shellQuote(self) : Str();
  if (!setJobsMax(0)) return false;
  j.waitBeforeMs = o.waitBeforeMs < 0 ? 2 : o.waitBeforeMs;
  j.waitEachMs = o.waitEachMs < 0 ? 2 : o.waitEachMs;
  j.waitEachHangMs = o.waitEachHangMs < 0 ? 10 : o.waitEachHangMs;

  const Str jobFileBase =
      pathJoin(a.driver.tempDir.empty() ? "/tmp" : a.driver.tempDir, a.driver.exeName);
  j.pool = makeProcessRunner();
  j.backend = makeCommandRunner(j.type, j.runnerCommand, jobFileBase);
  if (!j.pool->init(j.jobsMax) || !j.backend->init(j.jobsMax)) return false;
  if (!j.pool->setWaits(j.waitBeforeMs, j.waitEachMs) ||
      !j.backend->setWaits(j.waitBeforeMs, j.waitEachMs))
    return false;

  const Str timeout = a.config.vars.lookup("N_JOBS_HANG_TIMEOUT_SEC");
  char* end = nullptr;
  const double secs = timeout.empty() ? 20.25 : std::strtod(timeout.c_str(), &end);
  j.hangTimeoutSec = secs;
  j.hangTimeoutNs = secToNs(secs);
  if (a.driver.topLevel && o.hasDebug('j'))
    logMsg(o.verbosity < 0 ? kDebug : kInfo, "Job hang timeout %.3f sec %lli ms", secs,
           static_cast<long long>(j.hangTimeoutNs / 1'000'000));
  return true;
}

bool waitPoolLabelled(std::string_view label) {
  return waitLabelled(*app().jobs.pool, label);
}

bool waitBackendLabelled(std::string_view label) {
  return waitLabelled(*app().jobs.backend, label);
}

bool waitJobsWithReport(std::string_view label) {
  JobsState& j = app().jobs;
  if (j.waitingFor.empty()) {
    const bool ok = waitPoolLabelled(label);
    j.finishedJobs.clear();
    return ok;
  }
  bool ok = true;
  while (j.pool->pendingCount() > 0) {
    ok = j.pool->poll() && ok;
    for (const JobRecord& rec : j.finishedJobs) {
      if (app().opts.hasDebug('j')) logMsg(kInfo, "Jobs << %s ::", rec.name.c_str());
      j.waitingFor.erase(std::remove(j.waitingFor.begin(), j.waitingFor.end(), rec.name),
                         j.waitingFor.end());
      j.lastActivity = nowMonoNs();
    }
    j.finishedJobs.clear();
    const int64_t now = nowMonoNs();
    if (!j.waitingFor.empty() && j.hangTimeoutNs >= 1 && j.lastActivity >= 1 &&
        now - j.lastActivity >= j.hangTimeoutNs) {
      Str names;
      for (const Str& n : j.waitingFor) listJoin(names, n, ' ');
      logMsg(kInfo, "Waiting for : %s | Timeout %0.3f sec", names.c_str(), j.hangTimeoutSec);
      j.lastActivity = now;
    }
    if (j.pool->runningCount() > 0) sleepMs(j.pool->drainMs());
  }
  ok = ok && !j.pool->failed();
  j.pool->reset();
  j.waitingFor.clear();
  j.finishedJobs.clear();
  return ok;
}
