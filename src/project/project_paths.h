#pragma once
#include "runtime/str.h"

/// Where a project is and where it writes, filled once when the work
/// directories are set. The PROJ_* variables carry the same paths to the
/// templates and the step lines; the code takes them from here.
struct ProjectPaths {
  Str projectDir;       ///< PROJ_DIR
  Str buildDir;         ///< PROJ_BUILD_DIR
  Str touchDir;         ///< PROJ_TOUCH_DIR
  Str deployDir;        ///< PROJ_DEPLOY_DIR
  Str stepSuccessPath;  ///< the touch directory's STEP_SUCCESS marker
};
