#pragma once
#include <mutex>

#include "runtime/str.h"

/// What the file-system layer keeps for the whole run.
struct FsState {
  Str startDir;  ///< working directory when first asked for
  Str firstArg;  ///< first word of /proc/self/cmdline, read once
  bool firstArgRead = false;
  Str ownExePath;  ///< resolved once
  Str ownExeDir;
  bool exeResolved = false;
  std::recursive_mutex mu;  ///< job threads may ask for these first
};

/// The file-system layer's state of the current process.
FsState& fsState();
