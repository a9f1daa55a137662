#pragma once
#include <poll.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "jobs/job_record.h"
#include "jobs/job_tokens.h"
#include "runtime/str.h"
#include "runtime/unique_fd.h"

/// Runs queued jobs in at most slotCount() parallel slots; polled by the main
/// thread. A failed job poisons the runner: queued jobs are dropped and
/// submissions refused until reset().
class JobRunner {
 public:
  virtual ~JobRunner();

  /// Drops queued jobs, empties the slots, clears the failed flag.
  virtual void reset();
  /// reset() and frees all storage.
  void release();
  /// Prepares MAX_JOBS slots (at least one).
  virtual bool init(int maxJobs);
  /// The longest waitAll() sleeps in one pass while jobs wait for a token
  /// (POLL_MS) and while jobs run (DRAIN_MS); -1: until something happens.
  /// False below -1.
  bool setWaits(int64_t pollMs, int64_t drainMs);
  /// Where finished records are appended (nullptr: nowhere).
  void setFinishedSink(std::vector<JobRecord>* sink) { sink_ = sink; }
  /// The budget each job takes its share from before it starts and gives
  /// back once collected (nullptr: the slots alone limit the jobs).
  void setTokens(JobTokens* tokens) { tokens_ = tokens; }
  /// Up to N jobs marked remote run at once without a share of the budget,
  /// on a compiler launcher's hosts; 0 treats them as any other job.
  void setRemoteSlots(int n) { remoteSlots_ = n; }
  /// Where a copy of every finished record goes for a build trace (nullptr: nowhere).
  void setTraceSink(std::vector<JobRecord>* sink) { traceSink_ = sink; }
  /// Captures the output of each job (but those with their own) in a file
  /// in DIR, logged in one piece once the job ends; empty: not captured.
  void setCaptureDir(std::string_view dir) { captureDir_ = dir; }

  int slotCount() const { return static_cast<int>(slots_.size()); }
  int queuedCount() const { return static_cast<int>(queue_.size()); }
  int runningCount() const { return running_; }
  int pendingCount() const { return running_ + queuedCount(); }
  bool failed() const { return failed_; }
  int64_t pollMs() const { return pollMs_; }
  int64_t drainMs() const { return drainMs_; }
  /// True when the last poll left jobs queued for want of a token.
  bool waitsForToken() const { return starved_; }

  /// What a wait for this runner's next event watches: descriptors that
  /// become readable when one of its jobs ends (added to FDS). Sets READY
  /// when a job has ended already and only waits to be collected.
  virtual void addWakeFds(std::vector<pollfd>& fds, bool& ready) const;
  /// Nanoseconds from NOW until the runner must be polled whether or not a
  /// job ended (to look for stopped processes); -1: no such time.
  virtual int64_t dueInNs(int64_t nowNs) const;

  /// Collects finished jobs and starts queued ones; false once a job failed.
  bool poll();
  /// Queues REC and polls once; refused when poisoned or not initialised.
  bool submit(JobRecord rec);
  /// Polls until nothing runs or waits, sleeping between passes until a job
  /// ends or a token comes back; false when a job failed.
  bool waitAll();
  /// What the running jobs are, for a person waiting on them: the name and
  /// the first line of each (or its command).
  StrVec runningJobs() const;

 protected:
  struct Slot {
    JobRecord rec;
    bool busy = false;
    std::unique_ptr<std::thread> thread;
    std::atomic<bool> done{false};
    JobToken token;   ///< the job's share of the budget
    UniqueFd ended;   ///< readable once the job's process has ended (a pidfd)
    UniqueFd output;  ///< the file that captures the job's output, kept for the next
  };

  /// Starts SLOT's record; false when it could not start.
  virtual bool start(Slot& slot) = 0;
  /// True when SLOT's job has ended (exit code in its record).
  virtual bool finished(Slot& slot) = 0;
  /// Called once a finished slot was collected, before it is emptied.
  virtual void cleanup(Slot&) {}
  /// Called at each poll while jobs run, before finished jobs are collected.
  virtual void watch() {}

  std::vector<std::unique_ptr<Slot>> slots_;
  JobTokens* tokens_ = nullptr;
  /// Readable once an in-process job has ended (an eventfd its thread
  /// signals); closed only after reset() has joined the threads.
  UniqueFd wake_;

 private:
  bool takeShare(const JobRecord& rec, JobToken& token);
  void giveShare(JobToken& token);
  bool openOutput(Slot& slot);
  void collect(Slot& slot);

  std::deque<JobRecord> queue_;
  int running_ = 0;
  bool failed_ = false;
  int64_t pollMs_ = -1, drainMs_ = -1;
  std::vector<JobRecord>* sink_ = nullptr;
  int remoteSlots_ = 0, remoteRunning_ = 0;
  bool starved_ = false;
  std::vector<JobRecord>* traceSink_ = nullptr;
  Str captureDir_;
};

/// True on a worker thread of the thread backend, where the variable store and
/// the environment, which belong to the main thread, must not be touched.
bool onJobThread();

/// The kinds of command-job runner, by the last letter of --bgc/--bgf/--bgp/--bgt.
enum class JobsType : char { None = '1', Current = 'c', Threads = 't', Files = 'f', Pipes = 'p' };

/// The runner that starts each job's command through the shell (the job pool).
std::unique_ptr<JobRunner> makeProcessRunner();

/// The command-job runner of TYPE. RUNNER_COMMAND starts a runner child (f, p);
/// JOB_FILE_BASE names the job files of f.
std::unique_ptr<JobRunner> makeCommandRunner(JobsType type, std::string_view runnerCommand = {},
                                             std::string_view jobFileBase = {});

/// Blocks until one of RUNNERS may have something new: a job ended, a token
/// came back to TOKENS (when a runner waits for one), a runner is due to be
/// polled, or TIMEOUT_NS passed (-1: no limit). Returns at once when a job
/// waits to be collected.
void awaitJobEvent(const std::vector<JobRunner*>& runners, const JobTokens* tokens,
                   int64_t timeoutNs);
