#pragma once
#include <optional>
#include <string_view>

#include "project/project_paths.h"
#include "project/project_state.h"
#include "runtime/str.h"

/// The compilation database a top-level build writes into its build
/// directory and links from its project directory.
inline constexpr const char* kCompileCommandsName = "compile_commands.json";

/// Expands TEXT, folds its blanks, makes it absolute under PROJ_DIR, keeps a
/// trailing '/' only when TEXT had one, and applies the restore links.
Str dirFromText(std::string_view text);

/// S_BUILD_DIR_BASE + NAME + S_BUILD_DIR_SUFFIX as a directory.
Str buildDirOf(std::string_view name);

/// The build directory of NAME joined with "touch".
Str touchDirOf(std::string_view name);

/// S_DEPLOY_DIR_BASE + NAME + S_DEPLOY_DIR_SUFFIX as a directory.
Str deployDirOf(std::string_view name);

/// What goes into a deploy subdirectory: the binary (the exe or lib one,
/// after the binary type), programs, libraries, headers, documents.
enum class DeployKind { Bin, Exe, Lib, Inc, Doc };

/// The deploy directory of NAME with PROJECT's subdirectory for KIND: a
/// needed library is looked for under the names of the project that needs it.
Str deployDirOf(const ProjectState& project, std::string_view name, DeployKind kind);

/// PROJECT's deploy subdirectory for KIND, without a trailing separator.
const Str& deploySubdirOf(const ProjectState& project, DeployKind kind);

/// Where the objects and the binary of architecture ARCH are made:
/// <build dir>/obj_<arch>, and below it S_OBJ_SUBDIR when that is set.
Str objDirOf(const ProjectPaths& paths, std::string_view arch);

/// Reads the deploy skip lists and subdirectories, sets S_DEPLOY_DIR and
/// S_DEPLOY_SUBDIR_BIN.
void initDeploy(ProjectState& project);

/// The directory the build directories are made in: S_BUILD_DIR_BASE as a
/// directory, or the directory holding it when it is a name prefix ("b-").
Str buildBaseDir();

/// Every name a project file may have: WP_PROJ_DIR_YES and the names the
/// project configuration is looked for by.
Str projectFilePatterns();

/// A project file at or below DIR (links not followed), if there is one.
std::optional<Str> projectFileBelow(std::string_view dir);

/// Composes PROJ_BUILD_DIR, PROJ_TOUCH_DIR and PROJ_DEPLOY_DIR for PROJ_NAME
/// and sets the variables. Refuses (false, logged, nothing written) a
/// directory that is the project directory or holds it, or that holds a
/// project file anywhere below it.
bool setWorkDirs(ProjectState& project);

/// The same refusal for the directories of every sub-project, before any of
/// them is started, where this project composes them as the sub-project
/// does (an absolute base naming no PROJ_ variable); each sub-project checks
/// its own directories in any case.
bool subProjectDirsAllowed(const ProjectState& project);

/// Creates the build and touch directories. An empty TEMP_DIR becomes
/// S_BUILD_DIR_BASE/tmp, which is created.
bool makeWorkDirs(ProjectState& project, Str& tempDir);

/// The touch directory's stamp of the last time a project saved its state.
inline constexpr const char* kStateSavedName = "STATE_SAVED";
