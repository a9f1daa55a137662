#include "runtime/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/unique_fd.h"

void normaliseLineEnds(Str& text) {
  size_t w = 0;
  for (size_t r = 0; r < text.size(); ++r) {
    if (text[r] == '\r') {
      text[w++] = '\n';
      if (r + 1 < text.size() && text[r + 1] == '\n') ++r;
    } else {
      text[w++] = text[r];
    }
  }
  text.resize(w);
}

bool readTextFile(const Str& path, Str& out, std::string_view flags, int64_t maxBytes) {
  out.clear();
  if (maxBytes < 0 || path.empty()) return false;
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  char buf[4096];
  for (;;) {
    size_t want = sizeof buf;
    if (maxBytes > 0) {
      const int64_t left = maxBytes - static_cast<int64_t>(out.size());
      if (left <= 0) break;
      if (static_cast<int64_t>(want) > left) want = static_cast<size_t>(left);
    }
    const ssize_t n = ::read(fd.get(), buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  if (flags.find('n') != std::string_view::npos) normaliseLineEnds(out);
  return true;
}

FileRead readRegularFile(const Str& path, Str& out, int64_t maxBytes, int* error) {
  out.clear();
  const auto unreadable = [&out, error](int err) {
    out.clear();
    if (error != nullptr) *error = err;
    return FileRead::kUnreadable;
  };
  const auto missing = [error](int err) {
    if (error != nullptr) *error = err;
    return FileRead::kMissing;
  };
  if (path.empty() || path.find('\0') != Str::npos) return missing(ENOENT);
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.ok()) {
    if (errno == ENOENT || errno == ENOTDIR) return missing(errno);
    return errno == ENXIO ? FileRead::kNotRegular : unreadable(errno);  // ENXIO: a socket
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return unreadable(errno);
  if (!S_ISREG(st.st_mode)) return FileRead::kNotRegular;
  if (st.st_size > maxBytes) return FileRead::kTooLarge;
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return unreadable(errno);
    if (n == 0) break;
    // A file that grows while it is read is held to the same bound.
    if (static_cast<int64_t>(out.size()) + n > maxBytes) {
      out.clear();
      return FileRead::kTooLarge;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  return FileRead::kRead;
}

Str fileReadReason(FileRead result, int64_t maxBytes, int error) {
  switch (result) {
    case FileRead::kRead:
      return "read";
    case FileRead::kMissing:
      return "missing";
    case FileRead::kNotRegular:
      return "not a regular file";
    case FileRead::kTooLarge:
      return "larger than " + std::to_string(maxBytes) + " bytes";
    case FileRead::kUnreadable:
      break;
  }
  return Str("cannot be read: ") + std::strerror(error);
}

bool writeTextFile(const Str& path, std::string_view text, std::string_view flags) {
  if (path.empty()) return false;
  const int mode = flags.find('a') != std::string_view::npos ? O_APPEND : O_TRUNC;
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | mode, 0666));
  if (!fd.ok()) return false;
  return writeAll(fd.get(), text) && fd.close();
}
