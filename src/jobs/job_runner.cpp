#include "jobs/job_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "jobs/command_lines.h"
#include "jobs/process.h"
#include "runtime/clock.h"
#include "runtime/text.h"
#include "runtime/unique_fd.h"

// Worker threads are joined before their slots go away.
JobRunner::~JobRunner() {
  JobRunner::reset();
}

void JobRunner::reset() {
  queue_.clear();
  for (auto& s : slots_) {
    if (s->thread && s->thread->joinable()) s->thread->join();
    s->thread.reset();
    s->busy = false;
    s->rec = JobRecord{};
    s->done = false;
  }
  running_ = 0;
  failed_ = false;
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
  if (pollMs < 0 || drainMs < 0) return false;
  pollMs_ = pollMs;
  drainMs_ = drainMs;
  return true;
}

bool JobRunner::poll() {
  if (running_ > 0) watch();
  bool jobFailed = false;
  for (auto& s : slots_) {
    if (!s->busy || !finished(*s)) continue;
    if (s->thread && s->thread->joinable()) s->thread->join();
    s->thread.reset();
    if (s->rec.exitCode != 0) jobFailed = true;
    s->rec.endNs = nowMonoNs();
    cleanup(*s);
    if (traceSink_ != nullptr) traceSink_->push_back(s->rec);
    if (sink_ != nullptr) sink_->push_back(s->rec);
    s->rec = JobRecord{};
    s->busy = false;
    s->done = false;
    --running_;
  }
  if (jobFailed) failed_ = true;
  if (failed_) {
    queue_.clear();
    return false;
  }
  bool startedAny = false;
  for (auto& s : slots_) {
    if (queue_.empty()) break;
    if (s->busy) continue;
    s->rec = std::move(queue_.front());
    queue_.pop_front();
    s->rec.startNs = nowMonoNs();
    if (!start(*s)) {
      // A job that cannot start fails the runner like one that failed.
      s->rec = JobRecord{};
      failed_ = true;
      queue_.clear();
      return false;
    }
    s->busy = true;
    ++running_;
    startedAny = true;
  }
  if (startedAny) sleepMs(pollMs_);
  return !failed_;
}

bool JobRunner::submit(JobRecord rec) {
  if (slots_.empty() || failed_) return false;
  rec.exitCode = 2;
  rec.started = rec.finished = false;
  queue_.push_back(std::move(rec));
  return poll();
}

bool JobRunner::waitAll() {
  if (slots_.empty()) return false;
  bool ok = true;
  while (pendingCount() != 0) {
    ok = poll() && ok;
    if (running_ > 0) sleepMs(drainMs_);
  }
  return ok && !failed_;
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
 protected:
  bool start(Slot& s) override { return startProcess(s.rec, s.rec.command); }
  bool finished(Slot& s) override { return checkProcess(s.rec); }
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
 protected:
  bool start(Slot& s) override {
    s.rec.text += kJobTextEnd;
    s.rec.started = true;
    s.done = false;
    Slot* slot = &s;
    try {
      s.thread = std::make_unique<std::thread>([slot] {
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
