#pragma once
#include "runtime/str.h"

/// What this run knows about the last saved state of the project.
struct CacheState {
  Str oldText;     ///< the loaded cache info, line ends normalised
  Str newText;     ///< the cache info of this run
  StrVec reasons;  ///< why the project is rebuilt; empty means a hit
};

/// The cache's state of the current process.
CacheState& cacheState();
