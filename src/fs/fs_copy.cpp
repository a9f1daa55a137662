#include "fs/fs_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "fs/fs_change.h"
#include "fs/fs_query.h"
#include "runtime/list.h"
#include "runtime/path_text.h"
#include "runtime/text_file.h"
#include "runtime/unique_fd.h"

namespace {

bool has(std::string_view options, char c) {
  return options.find(c) != std::string_view::npos;
}

bool isDevice(std::string_view p) {
  return p == "/dev/stdin" || p == "/dev/stdout" || p == "/dev/stderr" || p == "/dev/null";
}

// The target a copy or move writes to, or nothing when the pair is unusable.
bool resolveTarget(std::string_view source, std::string_view target, Str& out) {
  errno = EINVAL;
  if (source.empty() || isPathSep(source.back()) || target.empty()) return false;
  if (source.find('\0') != std::string_view::npos || target.find('\0') != std::string_view::npos)
    return false;
  out.assign(target);
  if (isPathSep(target.back())) out += pathBase(source);
  return true;
}

// Also true for two names of one file: writing onto the source itself would
// lose it. A link at the target is not the file it points to: a copy
// replaces the link.
bool sameFile(const Str& a, const Str& b) {
  if (a == b) return true;
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool makeParents(std::string_view target, std::string_view options) {
  return !has(options, 'p') || makeDirs(pathDir(target));
}

// A directory is never copied as a file.
bool notADirectory(const Str& source) {
  if (!isKind(source, FileKind::Dir)) return true;
  errno = EISDIR;
  return false;
}

// The source must be there with a time above 0.
bool usableSource(const Str& source) {
  struct stat st;
  if (::stat(source.c_str(), &st) != 0) return false;
  if (mtimeOf(source) > 0) return true;
  errno = EINVAL;
  return false;
}

// Copies IN to OUT from their current offsets; COPIED counts the bytes.
bool copyData(int in, int out, int64_t& copied) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    errno = 0;
    if (!writeAll(out, std::string_view(buf, static_cast<size_t>(n)))) {
      if (errno == 0) errno = EIO;  // a write that took nothing
      return false;
    }
    copied += n;
  }
}

// Appends to the target, or writes to one of the standard devices: in
// place, since there is nothing to replace.
bool copyInPlace(const Str& source, const Str& target, bool append) {
  const UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.ok()) return false;
  struct stat st;
  if (::fstat(in.get(), &st) != 0) return false;
  UniqueFd out(
      ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666));
  if (!out.ok()) return false;
  int64_t copied = 0;
  if (!copyData(in.get(), out.get(), copied)) return false;
  if (!out.close()) return false;
  if (copied < st.st_size) {
    errno = EIO;  // the source shrank while it was read
    return false;
  }
  return true;
}

// A name beside TARGET for the copy that replaces it: hidden, unique to this
// process and call, short enough for any file-name limit.
Str temporaryBeside(const Str& target) {
  static std::atomic<uint64_t> counter{0};
  const size_t sep = target.find_last_of("/\\");
  const size_t start = sep == Str::npos ? 0 : sep + 1;
  const Str base = target.substr(start, 200);
  return target.substr(0, start) + "." + base + ".kwtmp" + std::to_string(::getpid()) + "-" +
         std::to_string(++counter);
}

// Writes the copy beside the target and renames it over the target. The
// target is never opened: a link there is replaced, not written through; a
// running program or a mapped library there keeps its old file; and a
// failure leaves the target as it was and no half-written file behind.
bool replaceByCopy(const Str& source, const Str& target) {
  const UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.ok()) return false;
  struct stat st;
  if (::fstat(in.get(), &st) != 0) return false;
  Str temp;
  UniqueFd out;
  for (int attempt = 0; attempt < 100 && !out.ok(); ++attempt) {
    temp = temporaryBeside(target);
    // Private until done; exclusive and not through a link, so a name
    // someone planted there is never written through.
    out.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.ok() && errno != EEXIST) return false;
  }
  if (!out.ok()) return false;
  int64_t copied = 0;
  bool ok = copyData(in.get(), out.get(), copied);
  if (ok && copied < st.st_size) {
    errno = EIO;  // the source shrank while it was read
    ok = false;
  }
  // The source's permission bits and modification time (both times, as a
  // touch with that time would set them).
  const timespec times[2] = {st.st_mtim, st.st_mtim};
  ok = ok && ::fchmod(out.get(), st.st_mode & 07777) == 0 && ::futimens(out.get(), times) == 0;
  ok = out.close() && ok;
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    const int error = errno;
    ::unlink(temp.c_str());
    errno = error;
  }
  return ok;
}

}  // namespace

bool copyFile(std::string_view source, std::string_view target, std::string_view options) {
  Str to;
  if (!resolveTarget(source, target, to)) return false;
  const Str from(source);
  if (!notADirectory(from)) return false;
  if (sameFile(from, to)) {
    if (exists(from)) return true;
    errno = ENOENT;
    return false;
  }
  if (!makeParents(to, options) || !usableSource(from)) return false;
  if (has(options, 'a') || isDevice(to)) return copyInPlace(from, to, has(options, 'a'));
  return replaceByCopy(from, to);
}

bool sameContent(std::string_view a, std::string_view b) {
  if (!isKind(a, FileKind::File) || !isKind(b, FileKind::File) || sizeOf(a) != sizeOf(b))
    return false;
  Str ba, bb;
  const int fa = ::open(fsdetail::cpath(a, ba), O_RDONLY | O_CLOEXEC);
  const int fb = ::open(fsdetail::cpath(b, bb), O_RDONLY | O_CLOEXEC);
  bool same = fa >= 0 && fb >= 0;
  char x[4096], y[4096];
  while (same) {
    const ssize_t n = ::read(fa, x, sizeof x);
    if (n <= 0) {
      same = n == 0 && ::read(fb, y, 1) == 0;
      break;
    }
    ssize_t got = 0;
    while (got < n) {
      const ssize_t m = ::read(fb, y + got, static_cast<size_t>(n - got));
      if (m <= 0) break;
      got += m;
    }
    same = got == n && std::equal(x, x + n, y);
  }
  if (fa >= 0) ::close(fa);
  if (fb >= 0) ::close(fb);
  return same;
}

bool copyIfChanged(std::string_view source, std::string_view target, std::string_view options) {
  Str to;
  if (!resolveTarget(source, target, to)) return false;
  // Equal bytes behind a link at the target still leave a link there, which
  // a later copy would not replace but write through.
  return (!isLink(to) && sameContent(source, to)) || copyFile(source, to, options);
}

bool moveFile(std::string_view source, std::string_view target, std::string_view options) {
  Str to;
  if (!resolveTarget(source, target, to)) return false;
  const Str from(source);
  if (sameFile(from, to)) return exists(from);
  if (isDevice(from) || isDevice(to)) return false;
  if (!makeParents(to, options)) return false;
  if (mtimeOf(from) <= 0) return false;
  if (::rename(from.c_str(), to.c_str()) == 0) return true;  // a rename keeps bits and time
  // Across file systems a rename cannot work; copying keeps bits and time.
  return copyFile(from, to) && removePath(from);
}

bool moveIfChanged(std::string_view source, std::string_view target, std::string_view options) {
  Str to;
  if (!resolveTarget(source, target, to)) return false;
  if (!isLink(to) && sameContent(source, to)) return removePath(source);
  return moveFile(source, to, options);
}

bool copyLink(std::string_view source, std::string_view target, std::string_view options) {
  Str to;
  if (!resolveTarget(source, target, to) || !isLink(source)) return false;
  char text[4096];
  const ssize_t n = ::readlink(Str(source).c_str(), text, sizeof text - 1);
  if (n < 0 || !makeParents(to, options)) return false;
  // A copy replaces what stands at the target, as a file copy would; a
  // directory there is never replaced.
  if (exists(to, false) && !isKind(to, FileKind::Dir, false)) ::unlink(to.c_str());
  return makeSymlink(to, std::string_view(text, static_cast<size_t>(n)));
}

bool moveLink(std::string_view source, std::string_view target, std::string_view options) {
  return copyLink(source, target, options) && removePath(source);
}

bool moveAny(std::string_view source, std::string_view target, std::string_view options) {
  return isLink(source) ? moveLink(source, target, options) : moveFile(source, target, options);
}

bool concatFiles(std::string_view inputs, std::string_view output, std::string_view options,
                 std::string_view lineEnd) {
  if (output.empty() || !makeParents(output, options)) return false;
  bool ok = true;
  bool sawLf = false;
  Str foundEnd;
  Str text;
  size_t pos = 0;
  Str input, content;
  while (nextItem(inputs, pos, input, "|")) {
    if (!readTextFile(input, content)) {
      ok = false;
      continue;
    }
    const size_t cr = content.find('\r');
    if (cr != Str::npos) {
      if (foundEnd.empty())
        foundEnd = cr + 1 < content.size() && content[cr + 1] == '\n' ? "\r\n" : "\r";
    } else if (content.find('\n') != Str::npos) {
      sawLf = true;
    }
    normaliseLineEnds(content);
    text += content;
  }
  Str end(lineEnd);
  if (end.empty()) end = sawLf || foundEnd.empty() ? "\n" : foundEnd;
  if (end != "\n") {
    Str converted;
    for (char c : text) {
      if (c == '\n')
        converted += end;
      else
        converted.push_back(c);
    }
    text.swap(converted);
  }
  return writeTextFile(Str(output), text, has(options, 'a') ? "a" : "") && ok;
}
