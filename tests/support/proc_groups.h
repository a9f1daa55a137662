#pragma once
// Looks through /proc for the processes of a process group, so that tests
// can check that an interrupt left nothing running.
#include <dirent.h>
#include <sys/types.h>

#include <time.h>

#include <cstdio>
#include <string>

#include "runtime/text_file.h"

/// Processes of GROUP that are still running (zombies waiting for a reaper
/// do not count: they have already ended).
inline int aliveInGroup(pid_t group) {
  int alive = 0;
  DIR* proc = ::opendir("/proc");
  while (const dirent* e = proc != nullptr ? ::readdir(proc) : nullptr) {
    Str stat;
    if (!readTextFile(std::string("/proc/") + e->d_name + "/stat", stat)) continue;
    // pid (comm) state ppid pgrp ...: the fields after the last ')'.
    const size_t close = stat.rfind(')');
    if (close == Str::npos) continue;
    char state = 0;
    int ppid = 0, pgrp = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &ppid, &pgrp) == 3 &&
        pgrp == group && state != 'Z')
      ++alive;
  }
  if (proc != nullptr) ::closedir(proc);
  return alive;
}

/// aliveInGroup after giving the kernel up to two seconds to deliver the
/// SIGKILLs already sent (a killed process is gone a moment later, not at once).
inline int aliveInGroupAfterKill(pid_t group) {
  int alive = aliveInGroup(group);
  for (int i = 0; i < 100 && alive > 0; ++i) {
    const timespec pause{0, 20'000'000};
    ::nanosleep(&pause, nullptr);
    alive = aliveInGroup(group);
  }
  return alive;
}
