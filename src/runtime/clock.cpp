#include "runtime/clock.h"

#include <cerrno>
#include <cmath>
#include <limits>

namespace {

constexpr int64_t kSecNs = 1'000'000'000;

int64_t readClock(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kSecNs + ts.tv_nsec;
}

// Sleeps the whole duration, resuming after signals with what is left.
bool sleepFor(int64_t ns) {
  if (ns < 0) return false;
  timespec req{static_cast<time_t>(ns / kSecNs), static_cast<long>(ns % kSecNs)};
  timespec rem{};
  while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
  return true;
}

}  // namespace

int64_t nowMonoNs() {
  return readClock(CLOCK_MONOTONIC);
}
int64_t nowWallNs() {
  return readClock(CLOCK_REALTIME);
}

int64_t processStartWallNs() {
  static const int64_t start = readClock(CLOCK_REALTIME_COARSE);
  return start;
}
int64_t nowCpuNs() {
  return readClock(CLOCK_PROCESS_CPUTIME_ID);
}

int64_t secToNs(double seconds) {
  // Beyond the 64-bit range (or not a number) the cast would be undefined.
  constexpr double kMaxSec = 9.2e9;
  if (std::isnan(seconds)) return 0;
  if (seconds >= kMaxSec) return std::numeric_limits<int64_t>::max();
  if (seconds <= -kMaxSec) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(seconds * 1e9);
}

bool sleepNs(int64_t ns) {
  return sleepFor(ns);
}
bool sleepMs(int64_t ms) {
  return ms >= 0 && sleepFor(ms * 1'000'000);
}
bool sleepSec(double seconds) {
  return seconds >= 0 && sleepFor(secToNs(seconds));
}

bool sleepAtLeastSec(double seconds) {
  if (seconds < 0) return false;
  const int64_t want = secToNs(seconds);
  const int64_t start = nowMonoNs();
  // Sleep only what is still missing: a clock coarser than the request can
  // wake us a little early, and the caller was promised at least this long.
  for (int64_t left = want; left > 0; left = want - (nowMonoNs() - start)) sleepFor(left);
  return true;
}

bool epochToBroken(int64_t epochNs, char zone, std::tm& out) {
  time_t secs = static_cast<time_t>(epochNs / kSecNs);
  if (epochNs < 0 && epochNs % kSecNs != 0) --secs;
  return zone == 'L' ? localtime_r(&secs, &out) != nullptr : gmtime_r(&secs, &out) != nullptr;
}

Str timeText(int64_t epochNs, char zone, std::string_view fmt, int decimals) {
  std::tm tm{};
  if (!epochToBroken(epochNs, zone, tm)) return {};
  auto format = [&tm](std::string_view part) {
    if (part.empty()) return Str();
    char buf[512];
    const size_t n = strftime(buf, sizeof buf, Str(part).c_str(), &tm);
    return Str(buf, n);
  };
  const size_t at = fmt.find("%S");
  if (at == std::string_view::npos || decimals <= 0) return format(fmt);
  int64_t frac = epochNs % kSecNs;
  if (frac < 0) frac += kSecNs;
  Str digits = std::to_string(frac);
  digits.insert(0, 9 - digits.size(), '0');
  digits.resize(static_cast<size_t>(decimals < 9 ? decimals : 9));
  return format(fmt.substr(0, at + 2)) + "." + digits + format(fmt.substr(at + 2));
}
