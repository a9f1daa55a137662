#pragma once
#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <mutex>

#include "runtime/str.h"
#include "runtime/unique_fd.h"

/// A status line on the terminal, "[done/total] project: what": drawn by the
/// top of a tree, fed by its child instances through a FIFO.
struct ProgressState {
  enum class Mode { Off, Draw, Feed };
  Mode mode = Mode::Off;
  bool shown = false;       ///< the line is on the terminal, the cursor at its end
  bool eraseFirst = false;  ///< every line first erases the terminal's line (another draws there)
  int64_t done = 0, total = 0;
  Str project;   ///< this instance's project, named in what it reports
  Str shownJob;  ///< "project: what" of the job last started
  Str dir;       ///< the private directory of the FIFO (Draw)
  Str fifoPath;
  UniqueFd readEnd;   ///< what the children write (Draw)
  UniqueFd keepOpen;  ///< a writer of our own, so the read end never sees the end of the file
  UniqueFd feed;      ///< the FIFO's write end (Feed)
  Str partial;        ///< a message read in part
};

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
  int stderrLockDepth = 0;  ///< nested holders of the lock on standard error
  ProgressState progress;   ///< under the mutex: worker threads' lines erase the status line
};

/// The logger's state of the current process.
LogState& logState();
