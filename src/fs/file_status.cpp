#include "fs/file_status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "fs/fs_query.h"
#include "runtime/content_hash.h"
#include "runtime/text_file.h"
#include "runtime/unique_fd.h"

namespace {

int64_t nsOf(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

FileStatus statusOf(const struct stat& st) {
  FileStatus s;
  s.exists = true;
  s.mtimeNs = nsOf(st.st_mtim);
  s.ctimeNs = nsOf(st.st_ctim);
  s.size = static_cast<int64_t>(st.st_size);
  s.inode = static_cast<uint64_t>(st.st_ino);
  s.device = static_cast<uint64_t>(st.st_dev);
  return s;
}

// Opened without blocking, so that a FIFO put in a file's place never holds
// the build up; the caller checks the kind on the open descriptor.
UniqueFd openForReading(std::string_view path) {
  Str buf;
  const char* p = fsdetail::cpath(path, buf);
  if (p == nullptr || *p == '\0') return UniqueFd();
  return UniqueFd(::open(p, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
}

bool readChunk(int fd, char* buf, size_t size, ssize_t& got) {
  do {
    got = ::read(fd, buf, size);
  } while (got < 0 && errno == EINTR);
  return got >= 0;
}

}  // namespace

FileStatus fileStatus(std::string_view path) {
  FileKind kind = FileKind::None;
  return fileStatus(path, kind);
}

FileStatus fileStatus(std::string_view path, FileKind& kind) {
  kind = FileKind::None;
  Str buf;
  const char* p = fsdetail::cpath(path, buf);
  struct stat st;
  if (p == nullptr || *p == '\0' || ::stat(p, &st) != 0) return {};
  kind = S_ISREG(st.st_mode)    ? FileKind::File
         : S_ISDIR(st.st_mode)  ? FileKind::Dir
         : S_ISFIFO(st.st_mode) ? FileKind::Fifo
         : S_ISCHR(st.st_mode)  ? FileKind::CharDevice
         : S_ISBLK(st.st_mode)  ? FileKind::BlockDevice
         : S_ISSOCK(st.st_mode) ? FileKind::Socket
                                : FileKind::Other;
  return statusOf(st);
}

std::optional<uint64_t> fileDigest(std::string_view path, const FileStatus& expected) {
  UniqueFd fd = openForReading(path);
  struct stat st;
  if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (statusOf(st) != expected) return std::nullopt;
  ContentHash hash;
  char chunk[65536];
  for (;;) {
    ssize_t got = 0;
    if (!readChunk(fd.get(), chunk, sizeof chunk, got)) return std::nullopt;
    if (got == 0) break;
    hash.update(std::string_view(chunk, static_cast<size_t>(got)));
  }
  // A write while reading changes the status: the bytes hashed may be a mix.
  if (::fstat(fd.get(), &st) != 0 || statusOf(st) != expected) return std::nullopt;
  return hash.digest();
}

bool readRegularFile(std::string_view path, int64_t maxBytes, Str& text, Str& why) {
  int error = 0;
  const FileRead result = readRegularFile(Str(path), text, maxBytes, &error);
  if (result == FileRead::kRead) return true;
  // A missing or unreadable file is named by the system's own words.
  const bool refused = result == FileRead::kNotRegular || result == FileRead::kTooLarge;
  why = refused ? fileReadReason(result, maxBytes) : Str(std::strerror(error));
  return false;
}

std::optional<int64_t> fileSystemNow(std::string_view path) {
  Str buf;
  const char* p = fsdetail::cpath(path, buf);
  if (p == nullptr || *p == '\0') return std::nullopt;
  UniqueFd fd(::open(p, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
  // Asking for the status first makes a kernel with multigrain timestamps
  // stamp the file with its fine clock: otherwise it may hand out the very
  // stamp a file written earlier within the same tick got, and every such
  // file would look as if it changed while the job ran.
  struct stat st;
  if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || ::futimens(fd.get(), nullptr) != 0 ||
      ::fstat(fd.get(), &st) != 0)
    return std::nullopt;
  return nsOf(st.st_mtim);
}
