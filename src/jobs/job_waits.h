#pragma once
#include <string_view>

/// Sets up both runners for the run: the backend type from the background
/// variant, the jobs maximum, the waits, the hang timeout and the job files.
bool initJobs();

/// The maximum number of parallel jobs: N, else the -j count, else the
/// number of processors.
bool setJobsMax(int n);

/// Waits for every pool (backend) job. A failure is reported as "Jobs Wait
/// failed @ LABEL"; jobs left behind as "Jobs ToDo". The runner is reset.
bool waitPoolLabelled(std::string_view label);
bool waitBackendLabelled(std::string_view label);

/// Waits for the pool's jobs, crossing finished names off the waiting list
/// and reporting what it still waits for once the hang timeout passes.
bool waitJobsWithReport(std::string_view label);
