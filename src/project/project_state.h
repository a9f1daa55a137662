#pragma once
#include "runtime/str.h"

/// The project model's part of the run state.
struct ProjectState {
  Str projBinType;      ///< canonical PROJ_BIN_TYPE
  Str buildDir;         ///< PROJ_BUILD_DIR
  Str touchDir;         ///< PROJ_TOUCH_DIR
  Str deployDir;        ///< PROJ_DEPLOY_DIR
  Str stepSuccessPath;  ///< the touch directory's STEP_SUCCESS marker
};

/// The project model's state of the current process.
ProjectState& projectState();
