#include "fs/fs_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "runtime/path_text.h"
#include "runtime/text_file.h"
#include "runtime/unique_fd.h"

namespace {

// Makes temporary names unique among the threads of this process; the pid
// separates processes.
std::atomic<unsigned> gTempCounter{0};

}  // namespace

bool writeIfChanged(const Str& path, std::string_view text) {
  if (path.empty() || path.find('\0') != Str::npos) return false;
  // Only a regular file no longer than TEXT can hold TEXT; anything else in
  // its place (a FIFO, a huge or damaged file) is replaced without being read.
  Str current;
  if (readRegularFile(path, current, static_cast<int64_t>(text.size())) == FileRead::kRead &&
      current == text)
    return true;

  Str dir, base;
  pathSplit(path, dir, base);
  if (base.empty()) return false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const Str temp = pathJoin(dir, "." + base + ".tmp-" + std::to_string(::getpid()) + "-" +
                                       std::to_string(gTempCounter++));
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.ok()) {
      if (errno == EEXIST) continue;
      return false;
    }
    const bool written = writeAll(fd.get(), text) && fd.close();
    if (written && std::rename(temp.c_str(), path.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
  }
  return false;
}
