#pragma once
#include <optional>
#include <string_view>

#include "fs/file_info.h"
#include "runtime/str.h"

/// Project configuration names looked for upward from the start directory.
inline constexpr std::string_view kProjConfNames =
    "kilnworks.conf|kilnworks.*.conf|tarn.conf|tarn.*.conf";

/// Searches NAMES ('|'-list, wildcards allowed) in START and then each parent
/// directory; gives the directory that holds the first hit of kind KIND
/// (None: any kind).
std::optional<Str> findUpward(std::string_view names, std::string_view start,
                              FileKind kind = FileKind::File);

/// The build files of other tools: --init makes a project of a directory
/// that holds one.
inline constexpr std::string_view kBuildFileNames = "brix.brix|Makefile|build.ninja|CMakeLists.txt";

/// The init files of a main configuration directory: the template of the
/// project files --init writes.
inline constexpr std::string_view kInitFileNames = "kilnworks.conf|tarn.conf";

/// The project file --init creates when none is named.
inline constexpr const char* kDefaultProjConfName = "tarn.conf";

/// Where the default main configuration installed with the program lives:
/// <prefix>/share/kilnworks/kilnworks_main_conf beside <prefix>/bin, or
/// share/kilnworks/kilnworks_main_conf beside the program in a build tree.
StrVec installedConfDirs();

/// Finds the nearest directory upward holding a project configuration file
/// and changes into it; CHANGED_DIR tells whether it had to.
bool locateProjectDir(bool& changedDir);

/// What loading needs to know of the run.
struct LoadRequest {
  bool initRequested = false;  ///< --init*: create a missing project file
  Str initConfName;            ///< the file --init creates; kDefaultProjConfName when empty
  bool topLevel = false;       ///< only the top level logs CONF_MAIN_DIR
};

/// Finds the main configuration directory and files, creates a project file
/// for --init, picks the project file and reads main, project and final
/// files in that order. The restore links are applied to PROJECT_DIR.
bool loadConfiguration(const LoadRequest& request, Str& projectDir);
