#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "jobs/command_lines.h"
#include "jobs/job_runner.h"
#include "jobs/job_tokens.h"
#include "runtime/str.h"

/// N_JOBS_HANG_TIMEOUT_SEC when the configuration leaves it unset.
inline constexpr const char* kDefaultHangTimeoutSec = "20.25";

/// The jobs subsystem's part of the run state.
struct JobsState {
  JobTokens tokens;                    ///< the job budget both runners share; outlives them
  std::unique_ptr<JobRunner> pool;     ///< shell commands: sub-project builds, jobsRunEach()
  std::unique_ptr<JobRunner> backend;  ///< compile and link jobs
  JobsType type = JobsType::None;
  int32_t optionJobsCount = 0;  ///< -j as given; below 1 means one per processor
  int32_t jobsMax = 0;
  /// The longest one pass of a wait sleeps, in ms, while jobs wait for a
  /// token (--jwb), while jobs run (--jwe) and between the passes of the
  /// sub-project scheduler (--jweh); -1: until something happens.
  int64_t waitBeforeMs = -1, waitEachMs = -1, waitEachHangMs = -1;
  double hangTimeoutSec = 0;
  int64_t hangTimeoutNs = 0;
  Str runnerCommand;                        ///< starts a runner child (types f and p)
  std::vector<JobRecord> finishedJobs;      ///< the pool's finished sink
  std::vector<JobRecord> finishedCommands;  ///< the backend's finished sink
  StrVec waitingFor;                        ///< names of the jobs still awaited
  int64_t lastActivity = 0;                 ///< monotonic ns of the last finished job
  bool buildFailed = false;                 ///< an unlabelled wait failed
  LineInterpreter interpreter = nullptr;    ///< takes job lines before the shell does
  Str childMakeflags;  ///< MAKEFLAGS for the children, when a pool was made here
  Str childTokensDir;  ///< where the children record their tokens, when made here
};

/// The jobs' state of the current process.
JobsState& jobsState();
