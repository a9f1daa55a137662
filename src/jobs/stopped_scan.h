#pragma once
#include <sys/types.h>

#include <cstdint>
#include <vector>

#include "runtime/str.h"

/// A process found stopped in a watched process group.
struct StoppedProcess {
  pid_t pid = 0;
  pid_t group = 0;
  Str name;  ///< its command name, as the kernel keeps it
};

/// How often a watched group is looked at, and so about half the longest a
/// process may stay stopped before its job is ended.
inline constexpr int64_t kStopScanNs = 250'000'000;

/// The processes of GROUPS that are stopped by a signal (SIGSTOP, SIGTSTP,
/// SIGTTIN, SIGTTOU), read from /proc. A stop made by a tracer (a debugger,
/// strace) is no job-control stop and is not counted.
std::vector<StoppedProcess> findStopped(const std::vector<pid_t>& groups);

/// One line of /proc/PID/stat read into OUT; false when it is not one.
bool parseProcStat(std::string_view line, StoppedProcess& out, char& state);

/// Watches process groups for members that stay stopped. A process counts
/// once two scans in a row found it stopped: a job may stop a process of its
/// own for a moment (a test of job control does), but one that stays stopped
/// would hang the build, as nothing would ever continue it.
class StopWatch {
 public:
  /// The next scan is due one interval after NOW.
  void restart(int64_t nowNs);
  /// When a scan is due at NOW: scans GROUPS and returns the processes also
  /// found stopped by the scan before. Empty otherwise.
  std::vector<StoppedProcess> check(const std::vector<pid_t>& groups, int64_t nowNs);
  /// Nanoseconds from NOW until the next scan is due (0 when it is).
  int64_t untilDue(int64_t nowNs) const;

 private:
  int64_t due_ = 0;
  std::vector<pid_t> seen_;  ///< stopped at the last scan
};
