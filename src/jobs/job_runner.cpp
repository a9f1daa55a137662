#include "jobs/job_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "jobs/command_lines.h"
#include "jobs/process.h"
#include "log/logger.h"
#include "log/progress.h"
#include "runtime/clock.h"
#include "runtime/path_text.h"
#include "runtime/sys_error.h"
#include "runtime/text.h"
#include "runtime/unique_fd.h"

namespace {

// What a job ran, as a person would type it: its command lines, or the
// shell command of a job without any.
std::string_view jobCommandText(const JobRecord& rec) {
  std::string_view text = rec.text.empty() ? std::string_view(rec.command) : rec.text;
  if (text.ends_with(kJobTextEnd)) text.remove_suffix(kJobTextEnd.size());
  return trimBoth(text);
}

// The lines a failure leaves further up (the step, the wait) name the step;
// this block names what the job was to make, so that the first error a user
// reads says which file or test failed, followed by its command and what it
// wrote. A job ended by the user's interrupt did not fail on its own and is
// not named.
void logFailedJob(const JobRecord& rec, int outputFd) {
  if (interrupted()) return;
  const Str& what = rec.output.empty() ? rec.name : rec.output;
  char head[256];
  if (rec.signal != 0)
    std::snprintf(head, sizeof head, " (signal %i, %s)", rec.signal, ::strsignal(rec.signal));
  else
    std::snprintf(head, sizeof head, " (exit status %i)", rec.exitCode);
  logBlock(kError, "FAILED: " + what + head, Str(jobCommandText(rec)) + "\n", outputFd);
}

// A job that succeeded shows what it wrote (warnings, a test's report)
// under what it made; one that wrote nothing shows nothing. Its block is
// an info message: not a warning of this program, and shown even in a
// quiet run, as when the job wrote straight to the terminal.
void logJobOutput(const JobRecord& rec, int outputFd) {
  struct stat st {};
  if (outputFd < 0 || ::fstat(outputFd, &st) != 0 || st.st_size == 0) return;
  const Str head = rec.output.empty() ? rec.name : rec.name + " " + rec.output;
  logBlock(kInfo, head, "", outputFd);
}

}  // namespace

// Worker threads are joined before their slots go away.
JobRunner::~JobRunner() {
  JobRunner::reset();
}

void JobRunner::reset() {
  queue_.clear();
  for (auto& s : slots_) {
    if (s->thread && s->thread->joinable()) s->thread->join();
    s->thread.reset();
    giveShare(s->token);
    s->ended.reset();
    s->output.reset();
    s->busy = false;
    s->rec = JobRecord{};
    s->done = false;
  }
  running_ = 0;
  remoteRunning_ = 0;
  failed_ = false;
  starved_ = false;
}

void JobRunner::release() {
  reset();
  slots_.clear();
  queue_.shrink_to_fit();
}

bool JobRunner::init(int maxJobs) {
  release();
  const int n = maxJobs < 1 ? 1 : maxJobs;
  for (int i = 0; i < n; ++i) slots_.push_back(std::make_unique<Slot>());
  return true;
}

bool JobRunner::setWaits(int64_t pollMs, int64_t drainMs) {
  if (pollMs < -1 || drainMs < -1) return false;
  pollMs_ = pollMs;
  drainMs_ = drainMs;
  return true;
}

bool JobRunner::poll() {
  if (running_ > 0) watch();
  // Emptied before the jobs are looked at: a job that ends after the look
  // signals it again, so a wait never misses it.
  if (wake_.ok()) {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(wake_.get(), &count, sizeof count);
  }
  bool jobFailed = false;
  for (auto& s : slots_) {
    if (!s->busy || !finished(*s)) continue;
    jobFailed = s->rec.exitCode != 0 || jobFailed;
    collect(*s);
  }
  if (jobFailed) failed_ = true;
  starved_ = false;
  if (failed_) {
    queue_.clear();
    return false;
  }
  for (auto& s : slots_) {
    if (queue_.empty()) break;
    if (s->busy) continue;
    if (!takeShare(queue_.front(), s->token)) break;
    s->rec = std::move(queue_.front());
    queue_.pop_front();
    s->rec.startNs = nowMonoNs();
    if (!openOutput(*s) || !start(*s)) {
      s->output.reset();
      // A job that cannot start fails the runner like one that failed.
      giveShare(s->token);
      s->rec = JobRecord{};
      failed_ = true;
      queue_.clear();
      return false;
    }
    s->busy = true;
    ++running_;
    if (!s->rec.ownOutput) progressJobStarted(s->rec.output.empty() ? s->rec.name : s->rec.output);
  }
  return !failed_;
}

// Each job writes into a file of its own, which nothing else can open (it
// has no name): the job never waits for a reader, however much it writes,
// and its lines reach the log in one piece once it has ended. A slot keeps
// its file for the next job, emptied: making a file costs the file system
// far more than emptying one (most of a no-work compile's own time, right
// after a clean), and a build starts thousands of jobs.
bool JobRunner::openOutput(Slot& slot) {
  slot.rec.outputFd = -1;
  if (captureDir_.empty() || slot.rec.ownOutput) return true;
  // Back to the start too: the job's processes write at the shared offset.
  if (slot.output.ok() && ::ftruncate(slot.output.get(), 0) == 0 &&
      ::lseek(slot.output.get(), 0, SEEK_SET) == 0) {
    slot.rec.outputFd = slot.output.get();
    return true;
  }
  slot.output.reset();
  Str path = pathJoin(captureDir_, "kilnworks-output-XXXXXX");
  UniqueFd fd(::mkostemp(path.data(), O_CLOEXEC));
  if (!fd.ok()) {
    const Str why = errorText(errno);
    logMsg(kError, "Cannot start %s: no file for its output in '%s': %s",
           describeJob(slot.rec, slot.rec.command).c_str(), captureDir_.c_str(), why.c_str());
    return false;
  }
  ::unlink(path.c_str());
  slot.rec.outputFd = fd.get();
  slot.output = std::move(fd);
  return true;
}

// After the job's thread (if any) has ended: what it wrote goes to the log,
// its share of the budget back, its record to the sinks.
void JobRunner::collect(Slot& s) {
  if (s.thread && s.thread->joinable()) s.thread->join();
  s.thread.reset();
  if (s.rec.exitCode != 0)
    logFailedJob(s.rec, s.output.get());
  else
    logJobOutput(s.rec, s.output.get());
  // A process the job left running (a server a test started) may still
  // write to the file: it keeps that one, and the slot's next job gets a new.
  if (s.output.ok() && (s.rec.leftProcesses || processesRemain(s.rec.pid))) s.output.reset();
  s.rec.outputFd = -1;
  if (!s.rec.ownOutput) progressJobEnded();
  s.rec.endNs = nowMonoNs();
  cleanup(s);
  giveShare(s.token);
  s.ended.reset();
  if (traceSink_ != nullptr) traceSink_->push_back(s.rec);
  if (sink_ != nullptr) sink_->push_back(s.rec);
  s.rec = JobRecord{};
  s.busy = false;
  s.done = false;
  --running_;
}

// A job starts with its share of the budget: a remote one with a launcher
// slot, any other with a token (or the process's implicit slot).
bool JobRunner::takeShare(const JobRecord& rec, JobToken& token) {
  if (rec.remote && remoteSlots_ > 0) {
    if (remoteRunning_ >= remoteSlots_) return false;
    ++remoteRunning_;
    token.kind = JobToken::Kind::Free;
    return true;
  }
  if (tokens_ == nullptr || tokens_->tryAcquire(token)) return true;
  starved_ = true;
  return false;
}

void JobRunner::giveShare(JobToken& token) {
  if (token.kind == JobToken::Kind::Free) {
    --remoteRunning_;
    token = JobToken{};
  } else if (tokens_ != nullptr) {
    tokens_->release(token);
  }
}

bool JobRunner::submit(JobRecord rec) {
  if (slots_.empty() || failed_) return false;
  rec.exitCode = 2;
  rec.started = rec.finished = false;
  if (!rec.ownOutput) progressJobQueued();
  queue_.push_back(std::move(rec));
  return poll();
}

bool JobRunner::waitAll() {
  if (slots_.empty()) return false;
  bool ok = true;
  for (;;) {
    ok = poll() && ok;
    if (pendingCount() == 0) break;
    int64_t capMs = running_ > 0 ? drainMs_ : -1;
    if (starved_ && pollMs_ >= 0 && (capMs < 0 || pollMs_ < capMs)) capMs = pollMs_;
    awaitJobEvent({this}, tokens_, capMs < 0 ? -1 : capMs * 1'000'000);
  }
  return ok && !failed_;
}

void JobRunner::addWakeFds(std::vector<pollfd>& fds, bool&) const {
  if (wake_.ok() && running_ > 0) fds.push_back({wake_.get(), POLLIN, 0});
}

int64_t JobRunner::dueInNs(int64_t) const {
  return -1;
}

void awaitJobEvent(const std::vector<JobRunner*>& runners, const JobTokens* tokens,
                   int64_t timeoutNs) {
  std::vector<pollfd> fds;
  bool ready = false, wantToken = false;
  const int64_t now = nowMonoNs();
  int64_t wait = timeoutNs;
  for (const JobRunner* r : runners) {
    if (r == nullptr) continue;
    r->addWakeFds(fds, ready);
    wantToken = wantToken || r->waitsForToken();
    const int64_t due = r->dueInNs(now);
    if (due >= 0 && (wait < 0 || due < wait)) wait = due;
  }
  if (ready) return;
  if (wantToken && tokens != nullptr && tokens->waitFd() >= 0)
    fds.push_back({tokens->waitFd(), POLLIN, 0});
  // Nothing could wake this wait: a short pause, and the caller looks again.
  constexpr int64_t kLastResortNs = 10'000'000;
  if (fds.empty() && (wait < 0 || wait > kLastResortNs)) wait = kLastResortNs;
  // What the child instances report for the status line is taken as it
  // comes, without waking the caller: it changes nothing the caller awaits.
  const int status = progressFd();
  if (status >= 0) fds.push_back({status, POLLIN, 0});
  const int64_t until = wait < 0 ? -1 : now + wait;
  for (;;) {
    // Rounded up: a wait for a due time must not wake just before it.
    const int64_t left = until < 0 ? -1 : std::max<int64_t>(0, until - nowMonoNs());
    const int64_t ms = left < 0 ? -1 : std::min<int64_t>((left + 999'999) / 1'000'000, INT_MAX);
    const int r = ::poll(fds.data(), fds.size(), static_cast<int>(ms));
    if (r < 0 && errno == EINTR && ms < 0) continue;
    if (r <= 0 || status < 0 || fds.back().revents == 0) return;
    readProgress();
    if (r > 1) return;
    fds.back().revents = 0;
  }
}

StrVec JobRunner::runningJobs() const {
  StrVec out;
  for (const auto& s : slots_) {
    if (!s->busy) continue;
    std::string_view what = s->rec.text.empty() ? s->rec.command : s->rec.text;
    what = trimBoth(what.substr(0, what.find('\n')));
    if (what.size() > 200) what = what.substr(0, 200);
    out.push_back(s->rec.name + " '" + Str(what) + "'");
  }
  return out;
}

namespace {

thread_local bool tOnJobThread = false;

// The shell makes way for the runner child, so that the process this side
// waits for (and an interrupt waits for) is the runner child itself.
const Str kExecPrefix = "exec ";

// How often a job's end is looked for when nothing can signal it (no pid
// descriptor, no eventfd: an old kernel).
constexpr int64_t kNoSignalLookNs = 10'000'000;

// The job's name and output as the runner child's last arguments, so that
// its messages name the job as this side's would.
Str jobWords(const JobRecord& rec) {
  if (rec.name.empty()) return {};
  Str words = " " + shellWord(rec.name);
  if (!rec.output.empty()) words += " " + shellWord(rec.output);
  return words;
}

}  // namespace

bool onJobThread() {
  return tOnJobThread;
}

namespace {

// Shell commands in their own process groups: the sub-project builds and the
// programs of jobsRunEach().
class ProcessRunner : public JobRunner {
 public:
  void addWakeFds(std::vector<pollfd>& fds, bool&) const override {
    for (const auto& s : slots_)
      if (s->busy && s->ended.ok()) fds.push_back({s->ended.get(), POLLIN, 0});
  }
  int64_t dueInNs(int64_t nowNs) const override {
    if (runningCount() == 0) return -1;
    int64_t due = ownProcessGroups() ? stopWatch_.untilDue(nowNs) : -1;
    for (const auto& s : slots_)
      if (s->busy && !s->ended.ok() && (due < 0 || due > kNoSignalLookNs)) due = kNoSignalLookNs;
    return due;
  }

 protected:
  bool start(Slot& s) override { return startProcess(s.rec, s.rec.command) && watchEnd(s); }
  bool finished(Slot& s) override { return checkProcess(s.rec); }
  // The process's end wakes a wait through its pid descriptor.
  static bool watchEnd(Slot& s) {
    s.ended.reset(openPidFd(s.rec.pid));
    return true;
  }
  // A child instance records the tokens it holds; one that ended without
  // giving them back (killed, crashed) would take them out of the tree's
  // budget for good, so they go back to the pool on its behalf.
  void cleanup(Slot& s) override {
    if (tokens_ == nullptr) return;
    const int given = tokens_->giveBackFor(s.rec.pid);
    if (given > 0)
      logTrace('j', "Gave back %i job token(s) that %s (pid %lli) held when it ended", given,
               describeJob(s.rec, s.rec.command).c_str(), static_cast<long long>(s.rec.pid));
  }
  // A process stopped anywhere in a job's group (a test that raises
  // SIGSTOP, the compiler a stopped launcher started) would keep the job
  // from ever ending: one look at all the groups now and then finds it.
  void watch() override {
    if (!ownProcessGroups()) return;
    std::vector<pid_t> groups;
    for (const auto& s : slots_)
      if (s->busy && s->rec.started && s->rec.pid > 0) groups.push_back(s->rec.pid);
    for (const StoppedProcess& p : stopWatch_.check(groups, nowMonoNs()))
      for (const auto& s : slots_)
        if (s->busy && s->rec.pid == p.group) endStoppedGroup(s->rec, s->rec.command, p);
  }

 private:
  StopWatch stopWatch_;
};

// One job at a time, run inside submit on the calling thread.
class CurrentRunner : public JobRunner {
 public:
  bool init(int) override { return JobRunner::init(1); }
  // Its job ran to its end inside the poll that started it.
  void addWakeFds(std::vector<pollfd>&, bool& ready) const override {
    ready = ready || runningCount() > 0;
  }

 protected:
  bool start(Slot& s) override {
    s.rec.text += kJobTextEnd;
    s.rec.started = true;
    runJobText(s.rec);
    return true;
  }
  bool finished(Slot& s) override { return s.rec.finished; }
};

// Each job in a worker thread; the thread writes only its own record, which
// the main thread reads after seeing the done flag and joining.
class ThreadRunner : public JobRunner {
 public:
  ThreadRunner() { wake_.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)); }
  int64_t dueInNs(int64_t) const override {
    return !wake_.ok() && runningCount() > 0 ? kNoSignalLookNs : -1;
  }

 protected:
  bool start(Slot& s) override {
    s.rec.text += kJobTextEnd;
    s.rec.started = true;
    s.done = false;
    Slot* slot = &s;
    const int wake = wake_.get();
    try {
      s.thread = std::make_unique<std::thread>([slot, wake] {
        tOnJobThread = true;
        // Nothing may leave a thread by exception: that would end the process
        // without the interrupt cleanup, leaving children running.
        try {
          runJobText(slot->rec);
        } catch (...) {
          slot->rec.exitCode = 2;
          slot->rec.finished = true;
        }
        slot->done.store(true, std::memory_order_release);
        // After the flag: a wait that wakes finds the job done.
        if (wake >= 0) {
          const uint64_t one = 1;
          [[maybe_unused]] const ssize_t put = ::write(wake, &one, sizeof one);
        }
      });
    } catch (const std::system_error&) {
      return false;  // no thread to be had: the job fails to start, like a failed fork
    }
    return true;
  }
  bool finished(Slot& s) override { return s.done.load(std::memory_order_acquire); }
};

// Runner children fed through a job file each.
class FileRunner : public ProcessRunner {
 public:
  FileRunner(std::string_view runner, std::string_view base) : runner_(runner), base_(base) {}

 protected:
  bool start(Slot& s) override {
    s.rec.jobFile = base_ + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter_);
    // Exclusive, no links followed, private: a name someone else put in a
    // shared temporary directory is never written through.
    UniqueFd fd(
        ::open(s.rec.jobFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.ok()) {
      s.rec.jobFile.clear();
      return false;
    }
    const Str text = s.rec.text + Str(kJobTextEnd);
    const bool written = writeAll(fd.get(), text);
    const bool closed = fd.close();
    if (!written || !closed) {
      ::unlink(s.rec.jobFile.c_str());
      s.rec.jobFile.clear();
      return false;
    }
    s.rec.command = kExecPrefix + runner_ + " " + shellWord(s.rec.jobFile) + jobWords(s.rec);
    if (ProcessRunner::start(s)) return true;
    ::unlink(s.rec.jobFile.c_str());
    return false;
  }
  // The child deletes its file; one it never reached (killed, failed to
  // start) is removed here.
  void cleanup(Slot& s) override {
    if (!s.rec.jobFile.empty()) ::unlink(s.rec.jobFile.c_str());
    ProcessRunner::cleanup(s);
  }

 private:
  Str runner_, base_;
  int64_t counter_ = 0;
};

// Runner children fed through a pipe to their standard input.
class PipeRunner : public ProcessRunner {
 public:
  explicit PipeRunner(std::string_view runner) : runner_(runner) {}

 protected:
  bool start(Slot& s) override {
    s.rec.command = kExecPrefix + runner_ + jobWords(s.rec);
    PipeEnds ends;
    PipeRequest want;
    want.in = true;
    if (!startProcessPiped(s.rec, s.rec.command, want, ends)) return false;
    watchEnd(s);
    // A child that dies early closes its end; the write then fails (SIGPIPE
    // is ignored) and the child's exit status tells the rest.
    UniqueFd in(ends.in);
    writeAll(in.get(), s.rec.text + Str(kJobTextEnd));
    return true;
  }

 private:
  Str runner_;
};

// Until a type is chosen: nothing runs, everything reports false or 0.
class NoopRunner : public JobRunner {
 public:
  bool init(int) override { return false; }

 protected:
  bool start(Slot&) override { return false; }
  bool finished(Slot&) override { return true; }
};

}  // namespace

std::unique_ptr<JobRunner> makeProcessRunner() {
  return std::make_unique<ProcessRunner>();
}

std::unique_ptr<JobRunner> makeCommandRunner(JobsType type, std::string_view runnerCommand,
                                             std::string_view jobFileBase) {
  switch (type) {
    case JobsType::Current:
      return std::make_unique<CurrentRunner>();
    case JobsType::Threads:
      return std::make_unique<ThreadRunner>();
    case JobsType::Files:
      return std::make_unique<FileRunner>(Str(runnerCommand) + " --jxbgf", jobFileBase);
    case JobsType::Pipes:
      return std::make_unique<PipeRunner>(Str(runnerCommand) + " --jxbgp");
    default:
      return std::make_unique<NoopRunner>();
  }
}
