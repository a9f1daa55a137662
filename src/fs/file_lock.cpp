#include "fs/file_lock.h"

#include <fcntl.h>

#include <cerrno>

#include "fs/fs_query.h"

namespace {

struct flock wholeFile(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end, however long the file grows
  return lock;
}

}  // namespace

// A record lock rather than flock(): the kernel names the process that holds
// it (F_GETLK), and a forked child never shares it. Its one trap, that
// closing any descriptor of the file drops the lock, cannot spring: nothing
// else in the process opens the lock file.
FileLock::Outcome FileLock::tryTake(std::string_view path, pid_t& holder) {
  holder = 0;
  held_ = false;
  Str buf;
  const char* p = fsdetail::cpath(path, buf);
  if (p == nullptr) {
    errno = EINVAL;
    return Outcome::kFailed;
  }
  fd_.reset(::open(p, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666));
  if (!fd_.ok()) return Outcome::kFailed;
  for (;;) {
    struct flock lock = wholeFile(F_WRLCK);
    if (::fcntl(fd_.get(), F_SETLK, &lock) == 0) {
      held_ = true;
      return Outcome::kTaken;
    }
    if (errno == EINTR) continue;
    if (errno != EACCES && errno != EAGAIN) return Outcome::kFailed;
    struct flock probe = wholeFile(F_WRLCK);
    if (::fcntl(fd_.get(), F_GETLK, &probe) != 0) return Outcome::kFailed;
    // Released between the two calls: try again.
    if (probe.l_type == F_UNLCK) continue;
    holder = probe.l_pid > 0 ? probe.l_pid : 0;
    return Outcome::kBusy;
  }
}

bool FileLock::wait(bool (*giveUp)()) {
  if (!fd_.ok()) return false;
  for (;;) {
    struct flock lock = wholeFile(F_WRLCK);
    if (::fcntl(fd_.get(), F_SETLKW, &lock) == 0) {
      held_ = true;
      return true;
    }
    if (errno != EINTR || (giveUp != nullptr && giveUp())) return false;
  }
}
