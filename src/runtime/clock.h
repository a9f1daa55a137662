#pragma once
#include <cstdint>
#include <ctime>
#include <string_view>

#include "runtime/str.h"

// All times are 64-bit nanosecond counts.

/// The monotonic clock.
int64_t nowMonoNs();
/// The wall clock (nanoseconds since the epoch).
int64_t nowWallNs();

/// The coarse real-time clock at its first call (made when the process
/// starts): the clock file systems stamp written files with.
int64_t processStartWallNs();
/// CPU time used by this process.
int64_t nowCpuNs();

/// Seconds to nanoseconds, truncated toward zero and held to the 64-bit range.
int64_t secToNs(double seconds);

/// Sleeps; each returns false for a negative duration.
bool sleepNs(int64_t ns);
bool sleepMs(int64_t ms);
bool sleepSec(double seconds);

/// Sleeps until at least SECONDS have passed on the monotonic clock.
bool sleepAtLeastSec(double seconds);

/// Epoch nanoseconds to broken-down time, local for ZONE 'L', else UTC.
bool epochToBroken(int64_t epochNs, char zone, std::tm& out);

/// strftime of EPOCH_NS; a "%S" in FMT is followed by '.' and DECIMALS cut
/// digits of the nanoseconds.
Str timeText(int64_t epochNs, char zone, std::string_view fmt, int decimals);

/// The named formats used for file and reference times.
inline constexpr const char* kDateTimeFormat = "%Y-%m-%d %H:%M:%S";
