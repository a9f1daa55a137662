#include "log/logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "log/duration.h"
#include "log/log_state.h"
#include "runtime/clock.h"
#include "runtime/unique_fd.h"

namespace {

constexpr size_t kLineMax = 4096;  // one line, its "\n" included, is at most 4095 bytes
constexpr size_t kNameMax = 40;
constexpr const char* kPrefix[4] = {"~~ ", "!_ ", "!! ", "~_ "};

// Negative levels and 3 and above share the debug class.
size_t classOf(int level) {
  const unsigned u = static_cast<unsigned>(level);
  return u < 3 ? u : 3;
}

bool isLineBlank(char c) {
  return c == ' ' || c == '\t';
}

// Writes TEXT, keeping it when asked to; the caller holds the mutex.
bool written(LogState& log, std::string_view text) {
  if (log.keeping) log.kept.append(text);
  return writeAll(STDERR_FILENO, text);
}

// Other instances of the program (sub-project builds) write to the same
// standard error: their lines must not land inside a block of ours, which
// takes more than one write, so every write holds a lock on the file that
// standard error is. The lock belongs to the process; the logger's mutex,
// which the caller holds, keeps its threads apart, and only the outermost
// holder takes and drops it. Where no lock can be had (a file system
// without locks), the writes go unlocked.
class StderrLock {
 public:
  explicit StderrLock(LogState& log) : log_(log) {
    if (log_.stderrLockDepth++ > 0) return;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    int r;
    while ((r = ::fcntl(STDERR_FILENO, F_SETLKW, &fl)) != 0 && errno == EINTR) {
    }
    held_ = r == 0;
  }
  ~StderrLock() {
    if (--log_.stderrLockDepth > 0 || !held_) return;
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    ::fcntl(STDERR_FILENO, F_SETLK, &fl);
  }
  StderrLock(const StderrLock&) = delete;
  StderrLock& operator=(const StderrLock&) = delete;

 private:
  LogState& log_;
  bool held_ = false;
};

// A status line on the terminal goes before any other line takes its place:
// the text that moves to the start of the line and clears it, or nothing.
// The caller holds the mutex.
std::string_view statusErase(LogState& log) {
  ProgressState& p = log.progress;
  if (!p.shown && !p.eraseFirst) return {};
  p.shown = false;
  return kEraseLine;
}

// Builds the whole line in one buffer so that it leaves in one write and lines
// of concurrent threads never interleave.
// FORCE writes the line whatever the threshold (still counted only when
// the threshold shows it).
bool writeLine(int level, const char* fmt, va_list args, bool force = false) {
  LogState& log = logState();
  std::lock_guard lock(log.mu);
  const size_t cls = classOf(level);
  if (level >= log.threshold)
    ++log.counts[cls];
  else if (!force && (!log.errorsAlways || level != kError))
    return true;

  char buf[kLineMax + kEraseLine.size()];
  const std::string_view erase = statusErase(log);
  // The line end and vsnprintf's NUL need the last two bytes; the text
  // that clears a status line does not count.
  const size_t room = erase.size() + kLineMax - 2;
  size_t len = 0;
  auto put = [&](std::string_view s) {
    const size_t n = std::min(s.size(), room - len);
    if (n > 0) std::memcpy(buf + len, s.data(), n);  // an empty view may hold null
    len += n;
  };
  put(erase);
  put(kPrefix[cls]);
  if (!log.name.empty()) {
    put(log.name);
    put(" ");
  }
  if (cls == 3) {
    put(fixedPoint(elapsedNs(), 9, 3));
    put(" ");
  }
  put("| ");
  if (len < room) {
    // vsnprintf always NUL-terminates, so it may use the last kept byte too.
    const int n = std::vsnprintf(buf + len, room - len + 1, fmt, args);
    if (n > 0) len += std::min(static_cast<size_t>(n), room - len);
  }
  while (len > 0 && isLineBlank(buf[len - 1])) --len;
  buf[len++] = '\n';
  const StderrLock others(log);
  return written(log, std::string_view(buf, len));
}

bool forceLine(int level, const char* fmt, ...) KW_PRINTF(2, 3);
bool forceLine(int level, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const bool ok = writeLine(level, fmt, args, true);
  va_end(args);
  return ok;
}

}  // namespace

bool logMsg(int level, const char* fmt, ...) {
  if (fmt == nullptr) return false;
  if (*fmt == '\0') return logEmpty(level);
  va_list args;
  va_start(args, fmt);
  const bool ok = writeLine(level, fmt, args);
  va_end(args);
  return ok;
}

bool logMsgV(int level, const char* fmt, va_list args) {
  if (fmt == nullptr) return false;
  if (*fmt == '\0') return logEmpty(level);
  return writeLine(level, fmt, args);
}

bool logText(int level, std::string_view text) {
  if (text.empty()) return logEmpty(level);
  return logMsg(level, "%.*s", static_cast<int>(text.size()), text.data());
}

bool logJoin(int level, std::string_view a, std::string_view b) {
  return logMsg(level, "%.*s%.*s", static_cast<int>(a.size()), a.data(), static_cast<int>(b.size()),
                b.data());
}

bool logEmpty(int level) {
  LogState& log = logState();
  std::lock_guard lock(log.mu);
  if (level < log.threshold) return true;
  const StderrLock others(log);
  const std::string_view erase = statusErase(log);
  return (erase.empty() || writeAll(STDERR_FILENO, erase)) && written(log, "\n");
}

bool logLines(int level, std::string_view title, std::string_view text, std::string_view suffix,
              bool unnumbered) {
  bool ok = logEmpty(level);
  const Str head = title.empty() ? Str() : Str(title) + " ";
  size_t pos = 0, n = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++n;
    const Str number = unnumbered ? Str() : "(" + std::to_string(n) + ") ";
    ok = logJoin(level, head + number, Str(line) + Str(suffix)) && ok;
  }
  if (n == 0) ok = logJoin(level, head + "(-) ", suffix) && ok;
  return logEmpty(level) && ok;
}

bool logRaw(int level, std::string_view text) {
  LogState& log = logState();
  std::lock_guard lock(log.mu);
  if (level < log.threshold && !(log.errorsAlways && level == kError)) return true;
  const StderrLock others(log);
  const std::string_view erase = statusErase(log);
  return (erase.empty() || writeAll(STDERR_FILENO, erase)) && written(log, text);
}

bool logBlock(int level, std::string_view head, std::string_view text, int fd) {
  LogState& log = logState();
  std::lock_guard lock(log.mu);
  const StderrLock others(log);
  // The head line is built as logMsg builds one (and counted like one).
  const bool headOk = forceLine(level, "%.*s", static_cast<int>(head.size()), head.data());
  Str chunk(text);
  bool ok = headOk;
  char last = text.empty() ? '\n' : text.back();
  if (fd >= 0) {
    // Megabytes of a test's output pass in pieces; the mutex keeps the
    // block whole against the other threads' lines.
    constexpr size_t kChunk = 1 << 16;
    char buf[kChunk];
    off_t at = 0;
    for (;;) {
      const ssize_t n = ::pread(fd, buf, sizeof buf, at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = ok && n == 0;
        break;
      }
      at += n;
      last = buf[n - 1];
      chunk.append(buf, static_cast<size_t>(n));
      if (chunk.size() >= kChunk) {
        ok = writeAll(STDERR_FILENO, chunk) && ok;
        chunk.clear();
      }
    }
  }
  if (last != '\n') chunk += '\n';
  return (chunk.empty() || writeAll(STDERR_FILENO, chunk)) && ok;
}

bool writeStderr(std::string_view text) {
  LogState& log = logState();
  std::lock_guard lock(log.mu);
  const StderrLock others(log);
  return writeAll(STDERR_FILENO, text);
}

int64_t logCount(int level) {
  LogState& log = logState();
  std::lock_guard lock(log.mu);
  return log.counts[classOf(level)];
}

void setThreshold(int32_t level) {
  LogState& log = logState();
  std::lock_guard lock(log.mu);
  log.threshold = level;
}

void setErrorsAlwaysWritten(bool on) {
  LogState& log = logState();
  std::lock_guard lock(log.mu);
  log.errorsAlways = on;
}

int32_t logThreshold() {
  LogState& log = logState();
  std::lock_guard lock(log.mu);
  return log.threshold;
}

void keepWrittenLines(bool on) {
  LogState& log = logState();
  std::lock_guard lock(log.mu);
  log.keeping = on;
  log.kept.clear();
}

Str writtenLines() {
  LogState& log = logState();
  std::lock_guard lock(log.mu);
  return log.kept;
}

bool setName(std::string_view name) {
  LogState& log = logState();
  std::lock_guard lock(log.mu);
  log.name.assign(name.substr(0, kNameMax));
  return true;
}

void setTraceSettings(bool verbose, const std::bitset<128>& letters, const StrSet& words) {
  LogState& log = logState();
  std::lock_guard lock(log.mu);
  log.verbose = verbose;
  log.traceLetters = letters;
  log.dumpWords = words;
}

bool verboseOn() {
  LogState& log = logState();
  std::lock_guard lock(log.mu);
  return log.verbose;
}

bool debugLetterOn(char letter) {
  const auto i = static_cast<unsigned char>(letter);
  LogState& log = logState();
  std::lock_guard lock(log.mu);
  return i < log.traceLetters.size() && log.traceLetters[i];
}

namespace {

// Whether a trace of KEY is shown, and at which level: a verbose run shows
// its traces among the other debug lines.
bool traceShown(TraceKey key, int& level) {
  const bool verbose = verboseOn();
  level = verbose ? kDebug : kInfo;
  return debugLetterOn(key.letter) || (verbose && key.alsoVerbose);
}

}  // namespace

bool dumpWanted(std::string_view label) {
  LogState& log = logState();
  std::lock_guard lock(log.mu);
  if (!log.verbose) return false;
  return log.dumpWords.count("all") > 0 || log.dumpWords.count(Str(label)) > 0;
}

bool logTrace(TraceKey key, const char* fmt, ...) {
  int level = kInfo;
  if (!traceShown(key, level)) return true;
  va_list args;
  va_start(args, fmt);
  const bool ok = writeLine(level, fmt, args);
  va_end(args);
  return ok;
}

bool logTraceLines(TraceKey key, std::string_view title, std::string_view text) {
  int level = kInfo;
  return !traceShown(key, level) || logLines(level, title, text, "");
}

bool logTraceEmpty(TraceKey key) {
  int level = kInfo;
  return !traceShown(key, level) || logEmpty(level);
}

void setTimeRef(int64_t ns) {
  std::atomic<int64_t>& ref = logState().timeRef;
  if (ns > 0)
    ref = ns;
  else if (ref.load() <= 0)
    ref = nowMonoNs();
}

int64_t elapsedNs() {
  if (logState().timeRef.load() <= 0) setTimeRef(0);
  return nowMonoNs() - logState().timeRef.load();
}
