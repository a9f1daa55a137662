#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "jobs/job_runner.h"
#include "runtime/str.h"

/// The jobs subsystem's part of the run state.
struct JobsState {
  std::unique_ptr<JobRunner> pool;     ///< shell commands: sub-project builds, jobsRunEach()
  std::unique_ptr<JobRunner> backend;  ///< compile and link jobs
  JobsType type = JobsType::None;
  int32_t jobsMax = 0;
  int64_t waitBeforeMs = 2, waitEachMs = 2, waitEachHangMs = 10;
  double hangTimeoutSec = 0;
  int64_t hangTimeoutNs = 0;
  Str runnerCommand;                    ///< starts a runner child (types f and p)
  std::vector<JobRecord> finishedJobs;  ///< the pool's finished sink while scheduling
  StrVec waitingFor;                    ///< names of the jobs still awaited
  int64_t lastActivity = 0;             ///< monotonic ns of the last finished job
};
