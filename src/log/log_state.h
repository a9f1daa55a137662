#pragma once
#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <mutex>

#include "runtime/str.h"

/// The logger's settings and counters; one per process. The settings are
/// written by the main thread while parsing options and read by every thread
/// under the mutex.
struct LogState {
  std::recursive_mutex mu;
  int32_t threshold = 0;
  bool errorsAlways = false;         ///< error lines are written even when the threshold hides them
  Str name;                          ///< at most 40 bytes
  std::array<int64_t, 4> counts{};   ///< per class: info, warning, error, debug
  std::atomic<int64_t> timeRef = 0;  ///< monotonic ns all elapsed times count from
  bool verbose = false;              ///< -v: traces show at the debug level
  std::bitset<128> traceLetters;     ///< the -D letters
  StrSet dumpWords;                  ///< the -D words naming variable dumps ("all", "eval", ...)
  bool keeping = false;              ///< what is written is also kept in kept
  Str kept;
};

/// The logger's state of the current process.
LogState& logState();
