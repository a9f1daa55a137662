#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "jobs/job_record.h"
#include "jobs/job_setup.h"
#include "runtime/str.h"

/// Waits for every pool (backend) job. A failure is reported as "Jobs Wait
/// failed @ LABEL"; jobs left behind as "Jobs ToDo". The runner is reset.
bool waitPoolLabelled(std::string_view label);
bool waitBackendLabelled(std::string_view label);

/// Waits for the pool's jobs, crossing finished names off the waiting list
/// and reporting what it still waits for once the hang timeout passes. The
/// names of the jobs that failed are appended to FAILED, when given.
bool waitJobsWithReport(std::string_view label, StrVec* failed = nullptr);

/// Waits for the jobs of both runners at once, as a step's end and
/// jobsWait() need: either may still hold queued jobs (compiles queued last,
/// programs run by jobsRunEach()). Finished pool jobs are crossed off the
/// waiting list; a failure is reported as "Jobs Wait failed @ LABEL". Both
/// runners are reset.
bool waitAllJobsLabelled(std::string_view label);

/// Starts a schedule of awaited pool jobs afresh: nothing awaited, nothing
/// finished, no activity yet.
void beginAwaitedJobs();

/// Submits REC (a sub-project build, a program of jobsRunEach()) to the
/// pool, and awaits it by its name until a wait sees it end.
bool submitAwaitedJob(JobRecord rec);

/// What one pass of a scheduler learns from the pool.
struct PoolProgress {
  StrVec finished;            ///< the awaited jobs that ended since the last pass
  bool ok = true;             ///< false once a pool job failed or could not start
  bool idle = true;           ///< nothing runs in the pool or waits to start
  Str hung;                   ///< what is still awaited, once nothing ended for the hang timeout
  double hangTimeoutSec = 0;  ///< that timeout, for the report
};

/// Collects the pool's finished jobs; when none had ended and some are
/// pending, first blocks until one ends, the hang report is due, or the
/// scheduler's wait (--jweh) passes.
PoolProgress awaitPoolProgress();

/// Submits REC (a compile, a link, a test program) to the command runner,
/// started by the runner child where the jobs type has one.
bool submitCommandJob(JobRecord rec);

/// The command runner's finished jobs since the last call, handed over.
std::vector<JobRecord> takeFinishedCommands();

/// Marks the build as failed, as an unlabelled wait that failed does.
void markBuildFailed();

/// Keeps the start and end of every job of both runners in SINK.
void traceJobsInto(std::vector<JobRecord>* sink);
