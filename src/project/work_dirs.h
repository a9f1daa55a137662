#pragma once
#include <string_view>

#include "runtime/str.h"

/// Expands TEXT, folds its blanks, makes it absolute under PROJ_DIR, keeps a
/// trailing '/' only when TEXT had one, and applies the restore links.
Str dirFromText(std::string_view text);

/// S_BUILD_DIR_BASE + NAME + S_BUILD_DIR_SUFFIX as a directory.
Str buildDirOf(std::string_view name);

/// The build directory of NAME joined with "touch".
Str touchDirOf(std::string_view name);

/// S_DEPLOY_DIR_BASE + NAME + S_DEPLOY_DIR_SUFFIX as a directory.
Str deployDirOf(std::string_view name);

/// The deploy directory of NAME with the subdirectory for KIND ("bin", "exe",
/// "lib", "inc", "doc", tested in that order) of this project.
Str deployDirOf(std::string_view name, std::string_view kind);

/// This project's deploy subdirectory for KIND; empty for no known kind.
Str deploySubdirOf(std::string_view kind);

/// Where the objects and the binary of architecture ARCH are made:
/// PROJ_BUILD_DIR/obj_<arch>, and below it S_OBJ_SUBDIR when that is set.
Str objDirOf(std::string_view arch);

/// Reads the deploy skip lists and subdirectories, sets S_DEPLOY_DIR and
/// S_DEPLOY_SUBDIR_BIN.
bool initDeploy();

/// Composes PROJ_BUILD_DIR, PROJ_TOUCH_DIR and PROJ_DEPLOY_DIR for PROJ_NAME,
/// creates the build and touch directories and sets the variables. An empty
/// TEMP_DIR becomes S_BUILD_DIR_BASE/tmp, which is created.
bool setWorkDirs(Str& tempDir);
