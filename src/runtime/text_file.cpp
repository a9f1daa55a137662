#include "runtime/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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

bool writeTextFile(const Str& path, std::string_view text, std::string_view flags) {
  if (path.empty()) return false;
  const int mode = flags.find('a') != std::string_view::npos ? O_APPEND : O_TRUNC;
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | mode, 0666));
  if (!fd.ok()) return false;
  return writeAll(fd.get(), text) && fd.close();
}
