#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

/// An open directory for reading its entries, closed with the object.
class DirHandle {
 public:
  /// Opens PATH as a directory; FLAGS may add O_NOFOLLOW.
  explicit DirHandle(const char* path, int flags = 0) {
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
    if (fd >= 0 && (dir_ = ::fdopendir(fd)) == nullptr) ::close(fd);
  }
  ~DirHandle() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  DirHandle(const DirHandle&) = delete;
  DirHandle& operator=(const DirHandle&) = delete;

  bool ok() const { return dir_ != nullptr; }
  /// The descriptor, for reading entries relative to the directory.
  int fd() const { return ::dirfd(dir_); }
  /// The next entry other than "." and "..", or nullptr at the end.
  const dirent* next() {
    while (const dirent* e = ::readdir(dir_)) {
      const char* n = e->d_name;
      if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
      return e;
    }
    return nullptr;
  }

 private:
  DIR* dir_ = nullptr;
};
