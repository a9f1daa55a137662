#include "driver/process_init.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "driver/app_state.h"
#include "fs/fs_query.h"
#include "log/logger.h"
#include "runtime/clock.h"
#include "runtime/path_text.h"

namespace {

constexpr size_t kMaxInitFailures = 10;

void record(bool ok, const char* step) {
  StrVec& failures = app().driver.initFailures;
  if (!ok && failures.size() < kMaxInitFailures) failures.emplace_back(step);
}

// The name this program was started under decides how it starts itself again,
// so it comes from the kernel's record of the command line.
bool initExePath(const char* argv0) {
  const Str recorded = firstCommandArg();
  const bool ok = !recorded.empty();
  const Str first = ok ? recorded : Str(argv0 != nullptr ? argv0 : "");
  app().driver.exeName = pathBase(first);
  return ok && !app().driver.exeName.empty();
}

// A closed standard descriptor would be handed out by the next open(), and
// log lines would land in that file; /dev/null takes its place instead.
bool initStdFds() {
  bool ok = true;
  for (int fd = 0; fd < 3; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0) {
      const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (null < 0) return false;
      if (null != fd) {
        ok = ::dup2(null, fd) == fd && ok;
        ::close(null);
      }
    }
  }
  return ok;
}

}  // namespace

bool initProcess(const char* argv0) {
  setTimeRef(nowMonoNs());
  record(app().log.timeRef.load() > 0, "init time ref");
  record(!startDir().empty(), "init orig cwd");
  record(initExePath(argv0), "init exe path");
  record(initStdFds(), "init save fd std");
  record(true, "init std binary mode");  // POSIX streams carry bytes untranslated already
  record(std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ) == 0, "init std buffered mode");
  record(std::signal(SIGPIPE, SIG_IGN) != SIG_ERR, "init sig pipe ignore");
  return app().driver.initFailures.empty();
}
