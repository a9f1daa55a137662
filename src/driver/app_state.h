#pragma once
#include <cstdint>

#include "cache/cache_state.h"
#include "config/config_state.h"
#include "deps/deps_state.h"
#include "driver/run_options.h"
#include "fs/file_lock.h"
#include "fs/fs_state.h"
#include "goals/goals_state.h"
#include "jobs/jobs_state.h"
#include "log/log_state.h"
#include "project/project_state.h"
#include "runtime/str.h"

/// What the driver itself keeps about this process and its run.
struct DriverState {
  int32_t exitCode = 0;      ///< shown as ret_code/error in the last line
  bool topLevel = false;     ///< KILNWORKS_E_LEVEL was empty at start
  bool runnerChild = false;  ///< started as "--jxbgf"/"--jxbgp"
  int32_t nestingLevel = 0;
  Str levelPath;
  Str levelHeader;
  Str levelHeaderDashed;
  Str logHeader;
  Str exeName;          ///< last component of the first word this program was started with
  StrVec initFailures;  ///< names of failed process initialisation steps (at most 10)
  Str projDirName;
  Str projectDir;  ///< PROJ_DIR: the working directory when the run's variables were set
  Str topCwd;      ///< KILNWORKS_E_TOP_CWD
  Str tempDir;     ///< TMP, normalised
  Str osName;
  Str hostName;
  Str generatorExe;         ///< KILNWORKS_EXE_GEN, else the exe name
  Str ownNames;             ///< '|'-list of the names this program is started by
  Str programVar;           ///< the variable KILNWORKS at start
  Str childArgs;            ///< KILNWORKS_ARGS at start
  int64_t scanSplitNs = 0;  ///< how long the scan phase took
  FileLock treeLock;        ///< held by a top-level run for its whole length
};

/// The one state of a process, grouped per subsystem.
struct AppState {
  LogState log;
  RunOptions opts;
  DriverState driver;
  FsState fs;
  ConfigState config;
  ProjectState project;
  JobsState jobs;
  DepsState deps;
  CacheState cache;
  GoalsState goals;
};

/// The current state. Until one is installed, a process-wide default serves.
AppState& app();

/// Makes STATE current (nullptr goes back to the default); returns the previous one.
AppState* installAppState(AppState* state);
