#include "jobs/job_waits.h"

#include <algorithm>

#include "jobs/jobs_state.h"
#include "log/logger.h"
#include "runtime/clock.h"
#include "runtime/list.h"

// Every wait polls both runners and sleeps until something happens: a job
// of one runner may hold the slot that a job of the other waits for, and the
// wait that would not collect it could sleep until the slot came back from
// elsewhere, or forever.

namespace {

std::vector<JobRunner*> bothRunners(JobsState& j) {
  return {j.pool.get(), j.backend.get()};
}

int64_t msToNs(int64_t ms) {
  return ms < 0 ? -1 : ms * 1'000'000;
}

// The sooner of two waits; -1 is no limit.
int64_t sooner(int64_t a, int64_t b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

// The longest one pass may sleep: RUNNING_CAP_MS while jobs run, the token
// wait (--jwb) while jobs wait for a token, and never past the hang report
// due at HANG_AT (monotonic ns; 0 when none is due).
int64_t passTimeoutNs(JobsState& j, int64_t runningCapMs, int64_t hangAt) {
  bool running = false, waiting = false;
  for (const JobRunner* r : bothRunners(j)) {
    if (r == nullptr) continue;
    running = running || r->runningCount() > 0;
    waiting = waiting || r->waitsForToken();
  }
  int64_t t = -1;
  if (running) t = sooner(t, msToNs(runningCapMs));
  if (waiting) t = sooner(t, msToNs(j.waitBeforeMs));
  if (hangAt > 0) t = sooner(t, std::max<int64_t>(0, hangAt - nowMonoNs()));
  return t;
}

// Polls both runners; the result is that of WANT's polls (nullptr: both).
bool pollRunners(JobsState& j, const JobRunner* want) {
  bool ok = true;
  for (JobRunner* r : bothRunners(j)) {
    if (r == nullptr) continue;
    const bool polled = r->poll();
    if (want == nullptr || want == r) ok = polled && ok;
  }
  return ok;
}

int pendingOf(JobsState& j, const JobRunner* want) {
  int n = 0;
  for (const JobRunner* r : bothRunners(j))
    if (r != nullptr && (want == nullptr || want == r)) n += r->pendingCount();
  return n;
}

// Takes the pool's finished jobs off the list of names still awaited.
void crossOffFinished(bool log) {
  JobsState& j = jobsState();
  for (const JobRecord& rec : j.finishedJobs) {
    if (log) logTrace(letterOnly('j'), "Jobs << %s ::", rec.name.c_str());
    j.waitingFor.erase(std::remove(j.waitingFor.begin(), j.waitingFor.end(), rec.name),
                       j.waitingFor.end());
    j.lastActivity = nowMonoNs();
  }
  j.finishedJobs.clear();
}

void noteFailed(const JobsState& j, StrVec* failed) {
  if (failed == nullptr) return;
  for (const JobRecord& rec : j.finishedJobs)
    if (rec.exitCode != 0) failed->push_back(rec.name);
}

// The names still awaited when nothing has ended for the hang timeout (and
// restarts that timeout); empty otherwise.
Str hungWaitingFor(JobsState& j) {
  const int64_t now = nowMonoNs();
  if (j.waitingFor.empty() || j.hangTimeoutNs < 1 || j.lastActivity < 1 ||
      now - j.lastActivity < j.hangTimeoutNs)
    return {};
  j.lastActivity = now;
  return joinVec(j.waitingFor, ' ');
}

int64_t awaitedHangAt(const JobsState& j) {
  if (j.waitingFor.empty() || j.hangTimeoutNs < 1 || j.lastActivity < 1) return 0;
  return j.lastActivity + j.hangTimeoutNs;
}

// Until WANT (nullptr: both runners) has nothing pending, telling the user
// what still runs whenever nothing has ended for the hang timeout (a
// compiler that hangs is named). Finished pool jobs are crossed off when
// CROSS_OFF is set.
bool drain(JobsState& j, const JobRunner* want, bool crossOff) {
  bool ok = true;
  int64_t lastChange = nowMonoNs();
  for (;;) {
    const int before = pendingOf(j, want);
    ok = pollRunners(j, want) && ok;
    if (crossOff) crossOffFinished(true);
    const int pending = pendingOf(j, want);
    if (pending == 0) break;
    const int64_t now = nowMonoNs();
    if (pending != before) lastChange = now;
    if (j.hangTimeoutNs >= 1 && now - lastChange >= j.hangTimeoutNs) {
      StrVec running;
      for (const JobRunner* r : {j.backend.get(), j.pool.get()})
        if (r != nullptr && (want == nullptr || want == r))
          for (const Str& job : r->runningJobs()) running.push_back(job);
      logMsg(kInfo, "Waiting for : %s | Timeout %0.3f sec", joinVec(running, ' ').c_str(),
             j.hangTimeoutSec);
      lastChange = now;
    }
    const int64_t hangAt = j.hangTimeoutNs >= 1 ? lastChange + j.hangTimeoutNs : 0;
    awaitJobEvent(bothRunners(j), &j.tokens, passTimeoutNs(j, j.waitEachMs, hangAt));
  }
  for (const JobRunner* r : bothRunners(j))
    if (r != nullptr && (want == nullptr || want == r)) ok = ok && !r->failed();
  return ok;
}

bool waitLabelled(JobRunner& runner, std::string_view label) {
  JobsState& j = jobsState();
  const bool ok = runner.slotCount() >= 1 && drain(j, &runner, false);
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

}  // namespace

bool waitPoolLabelled(std::string_view label) {
  return waitLabelled(*jobsState().pool, label);
}

bool waitBackendLabelled(std::string_view label) {
  return waitLabelled(*jobsState().backend, label);
}

bool waitJobsWithReport(std::string_view label, StrVec* failed) {
  JobsState& j = jobsState();
  if (j.waitingFor.empty()) {
    const bool ok = waitPoolLabelled(label);
    noteFailed(j, failed);
    j.finishedJobs.clear();
    return ok;
  }
  JobRunner& pool = *j.pool;
  bool ok = true;
  for (;;) {
    ok = pollRunners(j, &pool) && ok;
    noteFailed(j, failed);
    crossOffFinished(true);
    if (pool.pendingCount() == 0) break;
    const Str hung = hungWaitingFor(j);
    if (!hung.empty())
      logMsg(kInfo, "Waiting for : %s | Timeout %0.3f sec", hung.c_str(), j.hangTimeoutSec);
    awaitJobEvent(bothRunners(j), &j.tokens, passTimeoutNs(j, j.waitEachMs, awaitedHangAt(j)));
  }
  ok = ok && !pool.failed();
  pool.reset();
  j.waitingFor.clear();
  j.finishedJobs.clear();
  return ok;
}

bool waitAllJobsLabelled(std::string_view label) {
  JobsState& j = jobsState();
  // A failed runner drops its queue; what it still runs is waited for, so
  // that nothing outlives the wait.
  const bool ok = drain(j, nullptr, true);
  if (!ok) logMsg(kError, "Jobs Wait failed @ %s", Str(label).c_str());
  j.pool->reset();
  j.backend->reset();
  j.waitingFor.clear();
  return ok;
}

void beginAwaitedJobs() {
  JobsState& j = jobsState();
  j.finishedJobs.clear();
  j.waitingFor.clear();
  j.lastActivity = 0;
}

bool submitAwaitedJob(JobRecord rec) {
  JobsState& j = jobsState();
  j.waitingFor.push_back(rec.name);
  j.lastActivity = nowMonoNs();
  return j.pool->submit(std::move(rec));
}

PoolProgress awaitPoolProgress() {
  JobsState& j = jobsState();
  JobRunner& pool = *j.pool;
  bool ok = pollRunners(j, &pool);
  if (j.finishedJobs.empty() && pool.pendingCount() > 0) {
    awaitJobEvent(bothRunners(j), &j.tokens, passTimeoutNs(j, j.waitEachHangMs, awaitedHangAt(j)));
    ok = pollRunners(j, &pool) && ok;
  }
  PoolProgress p;
  for (const JobRecord& rec : j.finishedJobs) p.finished.push_back(rec.name);
  crossOffFinished(false);
  p.ok = ok && !pool.failed();
  p.idle = pool.pendingCount() == 0;
  p.hung = hungWaitingFor(j);
  p.hangTimeoutSec = j.hangTimeoutSec;
  return p;
}

bool submitCommandJob(JobRecord rec) {
  JobsState& j = jobsState();
  rec.command = j.runnerCommand;
  return j.backend->submit(std::move(rec));
}

std::vector<JobRecord> takeFinishedCommands() {
  std::vector<JobRecord> done;
  done.swap(jobsState().finishedCommands);
  return done;
}

void markBuildFailed() {
  jobsState().buildFailed = true;
}

void traceJobsInto(std::vector<JobRecord>* sink) {
  JobsState& j = jobsState();
  if (j.pool) j.pool->setTraceSink(sink);
  if (j.backend) j.backend->setTraceSink(sink);
}
