#include "log/progress.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "log/log_state.h"
#include "log/logger.h"

// The children report each job as one short line: "q" (queued), "s" and
// "project: what" (started), "e" (ended). A write of at most PIPE_BUF bytes
// to a FIFO is never split, so the lines of many children never mix, and a
// child never waits for the reader: a report that finds the FIFO full is
// dropped (the line is a guide, not a record).

namespace {

constexpr size_t kMaxReport = 1024;  // well below PIPE_BUF
constexpr int kDefaultWidth = 80;

int terminalWidth() {
  winsize ws{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return kDefaultWidth;
}

// Under the logger's mutex.
void draw(ProgressState& p) {
  if (p.mode != ProgressState::Mode::Draw || p.total == 0 || p.shownJob.empty()) return;
  const Str text = "\r" + progressLine(p.done, p.total, p.shownJob, terminalWidth()) + "\x1b[K";
  p.shown = writeStderr(text);
}

void apply(ProgressState& p, std::string_view report) {
  if (report.empty()) return;
  switch (report.front()) {
    case 'q':
      ++p.total;
      break;
    case 's':
      p.shownJob.assign(report.substr(1));
      break;
    case 'e':
      ++p.done;
      break;
    default:
      break;  // not ours: ignored
  }
}

// Drawn here, or sent to the instance that draws.
void report(std::string_view text, bool redraw) {
  LogState& log = logState();
  std::lock_guard lock(log.mu);
  ProgressState& p = log.progress;
  if (p.mode == ProgressState::Mode::Draw) {
    apply(p, text);
    if (redraw) draw(p);
  } else if (p.mode == ProgressState::Mode::Feed) {
    Str line(text.substr(0, kMaxReport));
    for (char& c : line)
      if (c == '\n') c = ' ';
    line += '\n';
    [[maybe_unused]] const ssize_t n = ::write(p.feed.get(), line.data(), line.size());
  }
}

void removeFifo(ProgressState& p) {
  p.readEnd.reset();
  p.keepOpen.reset();
  if (!p.fifoPath.empty()) ::unlink(p.fifoPath.c_str());
  if (!p.dir.empty()) ::rmdir(p.dir.c_str());
  p.fifoPath.clear();
  p.dir.clear();
}

}  // namespace

Str progressLine(int64_t done, int64_t total, std::string_view job, int width) {
  if (done > total) done = total;
  Str line = "[" + std::to_string(done) + "/" + std::to_string(total) + "] ";
  // One column is left free: a line that fills the last one wraps on some
  // terminals, and a wrapped line can no longer be cleared in place.
  const size_t room = width > 1 ? static_cast<size_t>(width - 1) : 1;
  if (line.size() + job.size() <= room) return line + Str(job);
  constexpr std::string_view kCut = "...";
  if (line.size() + kCut.size() >= room) return line;
  // The end of a path says most: the start is cut, never within a character.
  size_t from = job.size() - (room - line.size() - kCut.size());
  while (from < job.size() && (static_cast<unsigned char>(job[from]) & 0xc0) == 0x80) ++from;
  return line + Str(kCut) + Str(job.substr(from));
}

Str startProgressDisplay(std::string_view tempDir) {
  LogState& log = logState();
  std::lock_guard lock(log.mu);
  ProgressState& p = log.progress;
  Str dir = Str(tempDir.empty() ? "/tmp" : tempDir) + "/kilnworks-status-XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) return {};
  p.dir = dir;
  p.fifoPath = dir + "/status";
  if (::mkfifo(p.fifoPath.c_str(), 0600) != 0) {
    p.fifoPath.clear();
    removeFifo(p);
    return {};
  }
  p.readEnd.reset(::open(p.fifoPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (p.readEnd.ok())
    p.keepOpen.reset(::open(p.fifoPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  if (!p.keepOpen.ok()) {
    removeFifo(p);
    return {};
  }
  p.mode = ProgressState::Mode::Draw;
  return p.fifoPath;
}

bool feedProgress(std::string_view path, bool eraseFirst) {
  LogState& log = logState();
  std::lock_guard lock(log.mu);
  ProgressState& p = log.progress;
  // Without a reader the open fails at once (ENXIO): the run that drew the
  // line has ended, and nothing is reported.
  UniqueFd fd(::open(Str(path).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || !S_ISFIFO(st.st_mode)) return false;
  p.feed = std::move(fd);
  p.mode = ProgressState::Mode::Feed;
  p.eraseFirst = eraseFirst;
  return true;
}

void setProgressProject(std::string_view name) {
  LogState& log = logState();
  std::lock_guard lock(log.mu);
  log.progress.project.assign(name);
}

void progressJobQueued() {
  report("q", false);
}

void progressJobStarted(std::string_view what) {
  Str project;
  {
    LogState& log = logState();
    std::lock_guard lock(log.mu);
    if (log.progress.mode == ProgressState::Mode::Off) return;
    project = log.progress.project;
  }
  report("s" + project + ": " + Str(what), true);
}

void progressJobEnded() {
  report("e", true);
}

int progressFd() {
  LogState& log = logState();
  std::lock_guard lock(log.mu);
  return log.progress.mode == ProgressState::Mode::Draw ? log.progress.readEnd.get() : -1;
}

void readProgress() {
  LogState& log = logState();
  std::lock_guard lock(log.mu);
  ProgressState& p = log.progress;
  if (p.mode != ProgressState::Mode::Draw) return;
  char buf[4096];
  bool any = false;
  for (;;) {
    const ssize_t n = ::read(p.readEnd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p.partial.append(buf, static_cast<size_t>(n));
    any = true;
  }
  size_t start = 0;
  for (size_t end; (end = p.partial.find('\n', start)) != Str::npos; start = end + 1)
    apply(p, std::string_view(p.partial).substr(start, end - start));
  p.partial.erase(0, start);
  if (any) draw(p);
}

void clearProgressLine() {
  LogState& log = logState();
  std::lock_guard lock(log.mu);
  ProgressState& p = log.progress;
  if (!p.shown) return;
  p.shown = false;
  writeStderr(kEraseLine);
}

void endProgress() {
  clearProgressLine();
  LogState& log = logState();
  std::lock_guard lock(log.mu);
  ProgressState& p = log.progress;
  removeFifo(p);
  p.feed.reset();
  p.mode = ProgressState::Mode::Off;
  p.eraseFirst = false;
}
