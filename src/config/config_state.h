#pragma once
#include <cstdint>
#include <map>

#include "config/var_store.h"
#include "fs/file_info.h"
#include "runtime/str.h"

/// Where the configuration of this run was found.
struct ConfPaths {
  Str mainConfDir;        ///< without trailing separator; the variable CONF_MAIN_DIR
  Str mainConfFile;       ///< empty when none
  Str mainFinalConfFile;  ///< empty when none
  Str projConfFile;       ///< the file name chosen in the project directory
  Str projConfPath;       ///< absolute
  Str binTypeFromName;    ///< "exe" from "tarn.exe.conf"; empty for the plain name
  Str initTemplate;       ///< the init file --init copied, when it made the project file
};

/// Every configuration file read so far, with the newest modification time.
struct UsedConfFiles {
  std::map<Str, FileInfo> files;
  int64_t newestMtime = 0;

  /// Adds PATH; false when it was there already.
  bool add(const Str& path);
};

/// Where a configuration file assigned a name.
struct SettingPlace {
  Str file;
  int64_t line = 0;
};

/// The names of the system's own families that configuration files assign.
struct AssignedSettings {
  StrSet byMainConf;                      ///< in the main configuration directory's files
  std::map<Str, SettingPlace> elsewhere;  ///< in any other file: the first place
};

/// The configuration subsystem's part of the run state.
struct ConfigState {
  VarStore vars;
  ConfPaths paths;
  UsedConfFiles used;
  std::map<Str, Str> restoreLinks;  ///< link path -> the real path it resolves to
  Str extraKeepList;                ///< registered for envVarsClearExcept
  AssignedSettings assigned;
  bool ranCommand = false;  ///< a configuration line ran a program or wrote to the output
};

/// The configuration's state of the current process.
ConfigState& configState();

/// The variable store of the current process.
inline VarStore& configVars() {
  return configState().vars;
}
