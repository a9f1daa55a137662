#include "jobs/stopped_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string_view>

#include "runtime/unique_fd.h"

namespace {

bool isDigits(const char* s) {
  if (*s == '\0') return false;
  for (; *s != '\0'; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

// The first line of /proc/PID/stat; a few hundred bytes, read without the
// allocations of a general file reader, since a scan reads one per process.
bool readStat(const char* pid, char* buffer, size_t size, std::string_view& line) {
  constexpr std::string_view kDir = "/proc/", kFile = "/stat";
  char path[64];
  const size_t n = std::char_traits<char>::length(pid);
  if (kDir.size() + n + kFile.size() >= sizeof path) return false;
  char* end = std::copy(kDir.begin(), kDir.end(), path);
  end = std::copy(pid, pid + n, end);
  end = std::copy(kFile.begin(), kFile.end(), end);
  *end = '\0';
  const UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) return false;  // the process ended meanwhile
  ssize_t got;
  do {
    got = ::read(fd.get(), buffer, size);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return false;
  line = std::string_view(buffer, static_cast<size_t>(got));
  return true;
}

bool readInt(std::string_view& text, long long& out) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc()) return false;
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  return true;
}

}  // namespace

bool parseProcStat(std::string_view line, StoppedProcess& out, char& state) {
  // "pid (comm) state ppid pgrp ...": the command name may hold blanks and
  // parentheses, so the fields after it are found from the last ')'.
  const size_t open = line.find(" (");
  const size_t close = line.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open)
    return false;
  std::string_view head = line.substr(0, open);
  long long pid = 0, ppid = 0, group = 0;
  if (!readInt(head, pid) || !head.empty()) return false;
  std::string_view rest = line.substr(close + 1);
  if (rest.size() < 2 || rest[0] != ' ') return false;
  state = rest[1];
  rest.remove_prefix(2);
  if (!readInt(rest, ppid) || !readInt(rest, group)) return false;
  out.pid = static_cast<pid_t>(pid);
  out.group = static_cast<pid_t>(group);
  out.name = Str(line.substr(open + 2, close - open - 2));
  return true;
}

std::vector<StoppedProcess> findStopped(const std::vector<pid_t>& groups) {
  std::vector<StoppedProcess> found;
  if (groups.empty()) return found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  char buffer[1024];
  while (const dirent* e = ::readdir(proc)) {
    if (!isDigits(e->d_name)) continue;
    std::string_view line;
    if (!readStat(e->d_name, buffer, sizeof buffer, line)) continue;
    StoppedProcess p;
    char state = 0;
    if (!parseProcStat(line, p, state) || state != 'T') continue;
    if (std::find(groups.begin(), groups.end(), p.group) != groups.end())
      found.push_back(std::move(p));
  }
  ::closedir(proc);
  return found;
}

void StopWatch::restart(int64_t nowNs) {
  due_ = nowNs + kStopScanNs;
  seen_.clear();
}

int64_t StopWatch::untilDue(int64_t nowNs) const {
  return due_ > nowNs ? due_ - nowNs : 0;
}

std::vector<StoppedProcess> StopWatch::check(const std::vector<pid_t>& groups, int64_t nowNs) {
  std::vector<StoppedProcess> confirmed;
  if (nowNs < due_) return confirmed;
  // A scan long ago (no jobs ran in between) is no scan "before" this one.
  if (nowNs - due_ > kStopScanNs) seen_.clear();
  due_ = nowNs + kStopScanNs;
  std::vector<pid_t> now;
  for (StoppedProcess& p : findStopped(groups)) {
    now.push_back(p.pid);
    if (std::find(seen_.begin(), seen_.end(), p.pid) != seen_.end())
      confirmed.push_back(std::move(p));
  }
  seen_ = std::move(now);
  return confirmed;
}
