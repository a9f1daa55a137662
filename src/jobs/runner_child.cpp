#include "jobs/runner_child.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "jobs/command_lines.h"
#include "log/logger.h"
#include "runtime/text_file.h"

namespace {

bool readAllStdin(Str& out) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

int runRunnerChild(int argc, const char* const* argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  JobRecord rec;
  // The job's name and output follow, for the messages about it.
  const int named = mode == "--jxbgf" ? 3 : 2;
  if (argc > named) rec.name = argv[named];
  if (argc > named + 1) rec.output = argv[named + 1];
  if (mode == "--jxbgf" && argc > 2) {
    const Str file = argv[2];
    const bool read = readTextFile(file, rec.text);
    // The file has served its purpose once read; it never outlives the job.
    ::unlink(file.c_str());
    if (!read) {
      logMsg(kError, "Cannot read job file '%s'", file.c_str());
      return 2;
    }
  } else if (mode == "--jxbgp") {
    if (!readAllStdin(rec.text)) {
      logMsg(kError, "Cannot read the job from standard input");
      return 2;
    }
  } else {
    return 2;
  }
  runJobText(rec);
  return rec.exitCode;
}
