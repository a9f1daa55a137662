#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "jobs/job_record.h"
#include "runtime/str.h"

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
  /// The poll and drain sleeps; false when either is negative.
  bool setWaits(int64_t pollMs, int64_t drainMs);
  /// Where finished records are appended (nullptr: nowhere).
  void setFinishedSink(std::vector<JobRecord>* sink) { sink_ = sink; }
  /// Where a copy of every finished record goes for a build trace (nullptr: nowhere).
  void setTraceSink(std::vector<JobRecord>* sink) { traceSink_ = sink; }

  int slotCount() const { return static_cast<int>(slots_.size()); }
  int queuedCount() const { return static_cast<int>(queue_.size()); }
  int runningCount() const { return running_; }
  int pendingCount() const { return running_ + queuedCount(); }
  bool failed() const { return failed_; }
  int64_t drainMs() const { return drainMs_; }

  /// Collects finished jobs and starts queued ones; false once a job failed.
  bool poll();
  /// Queues REC and polls once; refused when poisoned or not initialised.
  bool submit(JobRecord rec);
  /// Polls until nothing runs or waits; false when a job failed.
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

 private:
  std::deque<JobRecord> queue_;
  int running_ = 0;
  bool failed_ = false;
  int64_t pollMs_ = 2, drainMs_ = 2;
  std::vector<JobRecord>* sink_ = nullptr;
  std::vector<JobRecord>* traceSink_ = nullptr;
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
