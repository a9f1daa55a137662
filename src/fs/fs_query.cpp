#include "fs/fs_query.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "fs/fs_state.h"
#include "runtime/char_class.h"
#include "runtime/list.h"
#include "runtime/path_text.h"
#include "runtime/text.h"
#include "runtime/text_file.h"

namespace fsdetail {
const char* cpath(std::string_view path, Str& buf) {
  if (path.find('\0') != std::string_view::npos) return nullptr;
  buf.assign(path);
  return buf.c_str();
}
}  // namespace fsdetail

using fsdetail::cpath;

namespace {

FileKind kindOfMode(mode_t m) {
  if (S_ISREG(m)) return FileKind::File;
  if (S_ISDIR(m)) return FileKind::Dir;
  if (S_ISLNK(m)) return FileKind::Link;
  if (S_ISFIFO(m)) return FileKind::Fifo;
  if (S_ISCHR(m)) return FileKind::CharDevice;
  if (S_ISBLK(m)) return FileKind::BlockDevice;
  if (S_ISSOCK(m)) return FileKind::Socket;
  return FileKind::None;
}

uint64_t nsOf(const struct timespec& ts) {
  const int64_t t = static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
  return t > 0 ? static_cast<uint64_t>(t) : 0;
}

uint64_t mtimeNs(const struct stat& st) {
  return nsOf(st.st_mtim);
}

bool statPath(std::string_view path, bool follow, struct stat& st) {
  Str buf;
  const char* p = cpath(path, buf);
  if (p == nullptr || *p == '\0') return false;
  return (follow ? ::stat(p, &st) : ::lstat(p, &st)) == 0;
}

bool isExecutableFile(const struct stat& st) {
  return S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

int compareValues(int64_t va, int64_t vb, bool bMissing) {
  if (bMissing) return va > 0 ? 1 : 0;
  return va < vb ? -1 : va > vb ? 1 : 0;
}

}  // namespace

FileKind kindFromLetter(char letter) {
  for (const FileKind k :
       {FileKind::File, FileKind::Dir, FileKind::Link, FileKind::Fifo, FileKind::CharDevice,
        FileKind::BlockDevice, FileKind::Socket, FileKind::Other, FileKind::Executable})
    if (kindLetter(k) == letter) return k;
  return FileKind::None;
}

bool exists(std::string_view path, bool follow) {
  struct stat st;
  return statPath(path, follow, st);
}

FileKind kindOf(std::string_view path, bool follow) {
  struct stat st;
  return statPath(path, follow, st) ? kindOfMode(st.st_mode) : FileKind::None;
}

bool isKind(std::string_view path, FileKind kind, bool follow) {
  struct stat st;
  if (!statPath(path, follow, st)) return false;
  return kind == FileKind::Executable ? isExecutableFile(st) : kindOfMode(st.st_mode) == kind;
}

bool isLink(std::string_view path) {
  return kindOf(path, false) == FileKind::Link;
}

int64_t sizeOf(std::string_view path, bool follow) {
  struct stat st;
  return statPath(path, follow, st) && st.st_size > 0 ? st.st_size : 0;
}

int64_t mtimeOf(std::string_view path, bool follow) {
  struct stat st;
  return statPath(path, follow, st) ? static_cast<int64_t>(mtimeNs(st)) : 0;
}

std::pair<int64_t, int64_t> sizeAndMtime(std::string_view path, bool follow) {
  struct stat st;
  if (!statPath(path, follow, st)) return {0, 0};
  return {st.st_size > 0 ? st.st_size : 0, static_cast<int64_t>(mtimeNs(st))};
}

SiblingStats::~SiblingStats() {
  if (fd_ >= 0) ::close(fd_);
}

std::pair<int64_t, int64_t> SiblingStats::sizeAndMtime(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == path.size() ||
      path.find('\0') != std::string_view::npos)
    return ::sizeAndMtime(path);
  const std::string_view dir = path.substr(0, slash);
  if (fd_ < 0 || dir != dir_) {
    if (fd_ >= 0) ::close(fd_);
    dir_ = Str(dir);
    // O_PATH: only a handle for lookups, which needs no read permission.
    fd_ = ::open(dir_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  struct stat st;
  const Str name(path.substr(slash + 1));
  if (fd_ < 0 || ::fstatat(fd_, name.c_str(), &st, 0) != 0) return {0, 0};
  return {st.st_size > 0 ? st.st_size : 0, static_cast<int64_t>(mtimeNs(st))};
}

int compareMtime(std::string_view a, std::string_view b, bool follow) {
  return compareValues(mtimeOf(a, follow), mtimeOf(b, follow), b.empty() || !exists(b, follow));
}

int compareSize(std::string_view a, std::string_view b, bool follow) {
  return compareValues(sizeOf(a, follow), sizeOf(b, follow), b.empty() || !exists(b, follow));
}

FileInfo readInfoAt(int dirFd, const char* name) {
  FileInfo info;
  struct stat st;
  if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return info;
  info.type = kindOfMode(st.st_mode);
  info.size = st.st_size > 0 ? st.st_size : 0;
  info.mtime = mtimeNs(st);
  if (info.type != FileKind::Link) {
    info.targetType = info.type;
    info.targetSize = info.size;
    info.targetMtime = info.mtime;
    info.targetCtime = nsOf(st.st_ctim);
    info.executable = isExecutableFile(st);
  } else if (::fstatat(dirFd, name, &st, 0) == 0) {
    info.targetType = kindOfMode(st.st_mode);
    info.targetSize = st.st_size > 0 ? st.st_size : 0;
    info.targetMtime = mtimeNs(st);
    info.targetCtime = nsOf(st.st_ctim);
    info.executable = isExecutableFile(st);
  }
  return info;
}

FileInfo readInfo(std::string_view path) {
  Str buf;
  const char* p = cpath(path, buf);
  if (p == nullptr || *p == '\0') return {};
  return readInfoAt(AT_FDCWD, p);
}

Str currentDir() {
  char buf[4096];
  return ::getcwd(buf, sizeof buf) != nullptr ? Str(buf) : Str();
}

Str startDir() {
  FsState& fs = fsState();
  std::lock_guard lock(fs.mu);
  if (fs.startDir.empty()) fs.startDir = currentDir();
  return fs.startDir;
}

std::optional<Str> realPath(std::string_view path) {
  Str buf;
  const char* p = cpath(path, buf);
  char out[PATH_MAX];
  if (p == nullptr || *p == '\0' || ::realpath(p, out) == nullptr) return std::nullopt;
  return Str(out);
}

Str findInPath(std::string_view name) {
  if (name.empty()) return {};
  if (pathIsAbsolute(name)) return isKind(name, FileKind::Executable) ? Str(name) : Str();
  const Str fromStart = pathJoin(startDir(), name);
  if (isKind(fromStart, FileKind::Executable)) return fromStart;
  const char* path = std::getenv("PATH");
  const std::string_view dirs = path != nullptr ? path : "";
  size_t pos = 0;
  Str dir;
  while (nextItem(dirs, pos, dir, ":")) {
    const Str candidate = pathJoin(dir, name);
    if (isKind(candidate, FileKind::Executable)) return candidate;
  }
  return {};
}

Str firstCommandArg() {
  FsState& fs = fsState();
  std::lock_guard lock(fs.mu);
  if (!fs.firstArgRead) {
    fs.firstArgRead = true;
    Str cmdline;
    if (readTextFile("/proc/self/cmdline", cmdline, {}, 65536)) fs.firstArg = cmdline.c_str();
  }
  return fs.firstArg;
}

Str ownExePath() {
  const Str arg = firstCommandArg();
  FsState& fs = fsState();
  std::lock_guard lock(fs.mu);
  if (!fs.exeResolved) {
    fs.exeResolved = true;
    if (!arg.empty()) {
      std::string_view first = arg;
      const std::string_view unquoted = unquote(first);
      if (unquoted.size() == first.size())
        first = first.substr(0, first.find(' '));
      else
        first = unquoted;
      fs.ownExePath = findInPath(first);
      if (fs.ownExePath.size() >= 4096) fs.ownExePath.clear();
      if (!fs.ownExePath.empty()) fs.ownExeDir = pathDir(fs.ownExePath);
    }
  }
  return fs.ownExePath;
}

Str ownExeDir() {
  ownExePath();
  std::lock_guard lock(fsState().mu);
  return fsState().ownExeDir;
}

Str firstExisting(std::string_view dirs, std::string_view names, FileKind kind) {
  const auto fits = [kind](const Str& p) {
    return kind != FileKind::None ? isKind(p, kind) : exists(p);
  };
  size_t npos = 0;
  Str name;
  if (trimBoth(dirs).empty()) {
    while (nextItem(names, npos, name, "|\r\n"))
      if (fits(name)) return name;
    return {};
  }
  size_t dpos = 0;
  Str dir;
  while (nextItem(dirs, dpos, dir, "|\r\n")) {
    npos = 0;
    while (nextItem(names, npos, name, "|\r\n")) {
      const Str p = pathJoin(dir, name);
      if (fits(p)) return p;
    }
  }
  return {};
}

std::optional<FileId> fileIdOf(std::string_view path) {
  Str buf;
  const char* p = cpath(path, buf);
  struct stat st {};
  if (p == nullptr || *p == '\0' || ::stat(p, &st) != 0) return std::nullopt;
  return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}
