#include "fs/fs_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
  if (source.empty() || isPathSep(source.back()) || target.empty()) return false;
  if (source.find('\0') != std::string_view::npos || target.find('\0') != std::string_view::npos)
    return false;
  out.assign(target);
  if (isPathSep(target.back())) out += pathBase(source);
  return true;
}

// Also true for two names of one file: writing "wb" onto the source itself
// would truncate it before a byte is read.
bool sameFile(const Str& a, const Str& b) {
  if (a == b) return true;
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool makeParents(std::string_view target, std::string_view options) {
  return !has(options, 'p') || makeDirs(pathDir(target));
}

// Permission bits and modification time of SOURCE onto TARGET.
bool carryOver(const Str& source, const Str& target) {
  struct stat st;
  if (::stat(source.c_str(), &st) != 0) return false;
  ::chmod(target.c_str(), st.st_mode & 07777);
  return touch(target, mtimeOf(source), 'e');
}

bool copyBytes(const Str& source, const Str& target, bool append, int64_t& copied) {
  const UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.ok()) return false;
  UniqueFd out(
      ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666));
  if (!out.ok()) return false;
  bool ok = true;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(in.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (!writeAll(out.get(), std::string_view(buf, static_cast<size_t>(n)))) {
      ok = false;
      break;
    }
    copied += n;
  }
  return out.close() && ok;
}

}  // namespace

bool copyFile(std::string_view source, std::string_view target, std::string_view options) {
  Str to;
  if (!resolveTarget(source, target, to) || isKind(source, 'D')) return false;
  const Str from(source);
  if (sameFile(from, to)) return exists(from);
  if (!makeParents(to, options)) return false;
  if (mtimeOf(from) <= 0) return false;
  int64_t copied = 0;
  if (!copyBytes(from, to, has(options, 'a'), copied) || copied < sizeOf(from)) return false;
  if (has(options, 'a') || isDevice(to)) return true;
  return carryOver(from, to);
}

bool sameContent(std::string_view a, std::string_view b) {
  if (!isKind(a, 'F') || !isKind(b, 'F') || sizeOf(a) != sizeOf(b)) return false;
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
  return sameContent(source, to) || copyFile(source, to, options);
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
  if (sameContent(source, to)) return removePath(source);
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
  if (exists(to, false) && !isKind(to, 'D', false)) ::unlink(to.c_str());
  return makeSymlink(to, std::string_view(text, static_cast<size_t>(n)));
}

bool moveLink(std::string_view source, std::string_view target, std::string_view options) {
  return copyLink(source, target, options) && removePath(source);
}

bool copyAny(std::string_view source, std::string_view target, std::string_view options) {
  return isLink(source) ? copyLink(source, target, options) : copyFile(source, target, options);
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
