#pragma once
#include <sys/types.h>

#include <cstdint>

#include "runtime/str.h"

/// One queued, running or finished job.
struct JobRecord {
  bool started = false;
  pid_t pid = 0;  ///< its process, for jobs that run in one
  bool finished = false;
  int32_t exitCode = 2;        ///< 2 until the job ends
  int32_t signal = 0;          ///< the signal that ended its process; 0 when it exited
  Str command;                 ///< the shell command, or the runner command
  Str text;                    ///< the command lines of a command job
  Str name;                    ///< "Compile", a sub-project name, ...
  Str jobFile;                 ///< the job file of a file-runner job, removed once it ends
  Str output;                  ///< the file a command job makes, when its command is recorded
  Str signature;               ///< what made OUTPUT: the command and the flag files it names
  bool remote = false;         ///< may run on a compiler launcher's hosts (a compile)
  int64_t startNs = 0;         ///< monotonic time the runner started it
  int64_t endNs = 0;           ///< monotonic time the runner saw it end
  bool ownOutput = false;      ///< prints its own output (a child instance): never captured
  int outputFd = -1;           ///< where its processes write their output and errors; -1: inherited
  bool leftProcesses = false;  ///< a process it started may still run (and write) after it ended
};

/// The five characters that end every job text.
inline constexpr std::string_view kJobTextEnd = "\n//$\n";
