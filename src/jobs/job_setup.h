#pragma once
#include <cstdint>
#include <string_view>

#include "runtime/str.h"

/// What the runners are set up from: the options and a few facts of the run.
struct JobsSetup {
  Str bgVariant;                ///< "--bgc", "--bgf", "--bgp" or "--bgt"
  int32_t jobsCount = 0;        ///< -j; below 1 means one per processor
  int64_t waitBeforeMs = -1;    ///< --jwb; negative: no limit to a pass's sleep
  int64_t waitEachMs = -1;      ///< --jwe
  int64_t waitEachHangMs = -1;  ///< --jweh
  Str hangTimeout;              ///< N_JOBS_HANG_TIMEOUT_SEC; empty means the default
  Str exeName;                  ///< names the job files
  Str tempDir;                  ///< where the job files go; /tmp when empty
  bool topLevel = false;        ///< only the top level reports the hang timeout
  Str makeflags;                ///< MAKEFLAGS as inherited: a jobserver to join
  Str tokensDir;                ///< KILNWORKS_E_JOBS_DIR as inherited
  int remoteJobs = 0;           ///< compiles a launcher's hosts take at once (distcc -j)
};

/// The environment variable that tells child instances where to record the
/// job tokens they hold.
inline constexpr const char* kTokensDirVar = "KILNWORKS_E_JOBS_DIR";

/// Sets up both runners for the run: the backend type from the background
/// variant, the jobs maximum, the waits, the hang timeout and the job files.
bool initJobs(const JobsSetup& setup);

/// What the children must find in their environment to share this
/// process's job budget: MAKEFLAGS and KILNWORKS_E_JOBS_DIR, empty when
/// they are to stay as inherited.
struct JobsChildEnv {
  Str makeflags, tokensDir;
};
JobsChildEnv jobsChildEnv();

/// How many compiles the hosts of the compiler launcher LAUNCHER (an
/// S_LAUNCHER value) take at once: what "distcc -j" says for distcc, 0 for
/// any other launcher or none.
int launcherHostSlots(std::string_view launcher);

/// The maximum number of parallel jobs: N, else the -j count, else the
/// number of processors.
bool setJobsMax(int n);
