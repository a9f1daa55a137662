#include "fs/fs_change.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "fs/dir_handle.h"
#include "fs/fs_query.h"
#include "runtime/char_class.h"
#include "runtime/clock.h"
#include "runtime/path_text.h"

using fsdetail::cpath;

bool changeDir(std::string_view path, bool ifEmpty) {
  if (path.empty()) return ifEmpty;
  Str buf;
  const char* p = cpath(path, buf);
  return p != nullptr && ::chdir(p) == 0;
}

bool makeDir(std::string_view path) {
  Str buf;
  const char* p = cpath(path, buf);
  if (p == nullptr || *p == '\0') {
    errno = EINVAL;
    return false;
  }
  const bool made = ::mkdir(p, 0777) == 0;
  const int error = errno;
  if (isKind(path, FileKind::Dir)) return true;
  // The caller reports why: mkdir's reason, or that something else stands there.
  errno = made || error == EEXIST ? ENOTDIR : error;
  return false;
}

bool makeDirs(std::string_view path) {
  if (path.empty()) {
    errno = EINVAL;
    return false;
  }
  if (isKind(path, FileKind::Dir) || makeDir(path)) return true;
  // Create each ancestor from the top down; the ones that exist already just
  // refuse, and the final check decides. The first ancestor that could not
  // be made tells why the whole path cannot.
  Str p(path);
  pathStripTrailing(p);
  int firstError = 0;
  for (size_t i = 1; i < p.size(); ++i)
    if (isPathSep(p[i]) && !isPathSep(p[i - 1]) && !makeDir(std::string_view(p).substr(0, i)) &&
        firstError == 0)
      firstError = errno;
  if (makeDir(p)) return true;
  if (firstError != 0) errno = firstError;
  return false;
}

bool makeFifo(std::string_view path) {
  Str buf;
  const char* p = cpath(path, buf);
  if (p == nullptr || *p == '\0') return false;
  ::mkfifo(p, 0666);
  return isKind(path, FileKind::Fifo, false);
}

bool makeSymlink(std::string_view link, std::string_view target) {
  Str lb, tb;
  const char* l = cpath(link, lb);
  const char* t = cpath(target, tb);
  return l != nullptr && t != nullptr && *l != '\0' && ::symlink(t, l) == 0;
}

bool setExecutable(std::string_view path, ExecBits bits, bool verify) {
  Str buf;
  const char* p = cpath(path, buf);
  struct stat st;
  if (p == nullptr || ::stat(p, &st) != 0) return false;
  const bool on = bits == ExecBits::Set;
  const mode_t mode = st.st_mode & 07777;
  const mode_t want = on ? (mode | 0111) : (mode & ~mode_t{0111});
  if (::chmod(p, want) != 0) return false;
  return !verify || isKind(path, FileKind::Executable) == on;
}

bool touch(std::string_view path, int64_t timeNs, TouchMode mode, bool follow) {
  Str buf;
  const char* p = cpath(path, buf);
  if (p == nullptr || *p == '\0') return false;
  const bool present = exists(path, follow);
  if (mode == TouchMode::ExistingOnly && !present) return false;
  if (mode == TouchMode::NewOnly && present) return true;
  if (timeNs <= 0) timeNs = nowWallNs();
  const timespec ts{static_cast<time_t>(timeNs / 1'000'000'000),
                    static_cast<long>(timeNs % 1'000'000'000)};
  const timespec times[2] = {ts, ts};
  if (present) return ::utimensat(AT_FDCWD, p, times, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
  const int fd = ::open(p, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool ok = ::futimens(fd, times) == 0;
  return ::close(fd) == 0 && ok;
}

bool touchMakeDirs(std::string_view path, int64_t timeNs, TouchMode mode) {
  if (touch(path, timeNs, mode)) return true;
  return makeDirs(pathDir(path)) && touch(path, timeNs, mode);
}

bool isRootLike(std::string_view p) {
  if (p.empty() || p == "." || p == ".." || p == "./" || p == "../" || p == ".\\" || p == "..\\")
    return true;
  if (p.size() == 1 && isPathSep(p[0])) return true;
  if ((p.size() == 2 || p.size() == 3) && isAlpha(p[0]) && p[1] == ':')
    return p.size() == 2 || isPathSep(p[2]);
  return false;
}

bool endsInDotComponent(std::string_view path) {
  Str p(path);
  pathStripTrailing(p);
  const size_t sep = p.find_last_of("/\\");
  const std::string_view last =
      sep == Str::npos ? std::string_view(p) : std::string_view(p).substr(sep + 1);
  return last == "." || last == "..";
}

bool removePath(std::string_view path) {
  // "build/.." names the directory that holds build; removing through such a
  // name would empty a place the caller never named. A shell refuses it too.
  if (isRootLike(path) || endsInDotComponent(path)) return false;
  Str p(path);
  pathStripTrailing(p);
  if (p.find('\0') != Str::npos) return false;
  // Without its trailing separator a link to a directory names the link
  // itself, so the target is never touched.
  if (!isRootLike(p)) std::remove(p.c_str());
  return !exists(path, false) && !exists(p, false);
}

bool removeTree(std::string_view path) {
  if (endsInDotComponent(path)) return false;
  if (removePath(path)) return true;
  Str root(path);
  pathStripTrailing(root);
  if (isRootLike(root) || root.find('\0') != Str::npos || !exists(root, false)) return false;

  // Depth first with an explicit stack: a directory is listed once, its
  // files and links go at once, and it is removed when met again after its
  // subdirectories.
  struct Pending {
    Str path;
    bool listed;
  };
  std::vector<Pending> stack{{root, false}};
  while (!stack.empty()) {
    if (stack.back().listed) {
      ::rmdir(stack.back().path.c_str());
      stack.pop_back();
      continue;
    }
    stack.back().listed = true;
    const Str dir = stack.back().path;
    // O_NOFOLLOW: a directory swapped for a link meanwhile is not entered.
    DirHandle d(dir.c_str(), O_NOFOLLOW);
    if (!d.ok()) continue;
    while (const dirent* e = d.next()) {
      struct stat st;
      if (::fstatat(d.fd(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode))
        stack.push_back({dir + "/" + e->d_name, false});
      else
        ::unlinkat(d.fd(), e->d_name, 0);
    }
  }
  return !exists(root, false);
}
