#include "config/shell.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "runtime/str.h"

// The one place configuration commands reach the shell.
int runShellCommand(std::string_view command) {
  std::fflush(nullptr);  // what we printed must come before what the command prints
  const int status = std::system(Str(command).c_str());
  if (status == -1) return 127;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 2;
}
