#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "patterns/fs_listing.h"
#include "project/bin_type.h"
#include "project/project_paths.h"
#include "runtime/str.h"

/// What the project is built into for one target architecture.
struct ArchRecord {
  bool used = false;  ///< set when the record is initialised
  Str name;
  BinType binType = BinType::Phony;
  StrVec srcMain;  ///< main sources of this architecture
  Str binBase;     ///< PROJ_NAME (plus "-" and the name off the main architecture)
  Str binFile;     ///< the file the binary is written to
  Str objDir;      ///< PROJ_BUILD_DIR/obj_<name>
  Str defPrefix, srcIncPrefix, libIncPrefix, libNamePrefix;  ///< "-D", "-I", "-L", "-l"
  StrVec objs;                                               ///< one object per main source
  StrSet needLibsHdr;                                        ///< libraries whose headers are needed
  StrVec needLibs;      ///< libraries to link, in configuration order
  StrVec needLibsStd;   ///< system libraries to link, in configuration order
  StrVec linkLibNames;  ///< needLibs, then needLibsStd
  StrVec ownNeedLibs,
      ownNeedLibsStd;  ///< needLibs and needLibsStd as configured, before any closure
  StrSet libIncDirs;   ///< include directories of the needed libraries
  StrSet libDirs;      ///< library directories of the needed libraries
  StrVec compileFlags;
  StrVec linkFlagsNoLib;  ///< link flags of the configuration
  StrVec linkFlagsLib;    ///< library directory and name flags
  StrVec linkFlags;       ///< linkFlagsNoLib, then linkFlagsLib
  StrVec linkRunDirs;     ///< S_FLAG_LIB_RUN_DIR_PREFIX + each library directory
  bool deployEnabled = true;
  StrVec deployBin, deployInc, deployDoc;
};

/// The project model's part of the run state.
struct ProjectState {
  std::optional<BinType> projBinType;  ///< PROJ_BIN_TYPE once checked
  ProjectPaths paths;                  ///< set with the work directories

  // The scan and the selection.
  Str wpScanNot;             ///< WP_SCAN_NOT
  Str wpBuildNot;            ///< WP_BUILD_NOT and its _OS_ variant
  int64_t scanRecCount = 0;  ///< how often this project was scanned in this run
  ScanMap scanAll;           ///< every scanned file, keys normalised
  StrSet scanDirs;           ///< every directory the scan opened (relative ones to the project)
  int64_t scanNewest = 0;
  ScanMap buildFiles;  ///< the files of this project proper
  int64_t buildNewest = 0;
  StrVec srcMain, srcHdr, srcHdrPub, docPub, srcRes;
  StrSet buildAbs;   ///< absolute paths whose change forces a rebuild
  StrSet srcDirs;    ///< directories of sources and headers, and the added include directories
  StrSet incDirs;    ///< srcDirs made absolute, with a trailing '/'
  ScanMap incFiles;  ///< regular files directly inside incDirs
  int64_t incNewest = 0;
  StrVec ideFiles;
  StrSet scanLinks;     ///< links the scan did not follow
  StrVec skippedLinks;  ///< those of them in this project proper

  // Sub-projects.
  std::map<Str, Str> subProjects;  ///< name -> directory (relative, trailing '/')
  Str subProjectNames;             ///< '|'-list in name order
  Str projectNames;                ///< PROJ_NAME, then subProjectNames

  // Architectures.
  Str archList;  ///< blank-separated
  StrVec archNames;
  Str mainArch;
  std::vector<ArchRecord> archs;
  Str lang;               ///< S_LANG
  Str depExt, depExtDot;  ///< "dep", ".dep"
  Str objExt, objExtDot;  ///< "o", ".o"
  StrSet depLibNames;     ///< every needed library of every architecture
  StrVec pullShlibs;      ///< shared libraries of needed libraries

  // Deployment.
  Str deploySubdirBin, deploySubdirExe, deploySubdirLib, deploySubdirInc, deploySubdirDoc;
  StrSet skipDeployArchs, skipDeployBinTypes;

  // The rebuild decision.
  std::map<Str, int64_t> mtimeCache;  ///< each file's time, looked at once per run
  int64_t refTime = 0;                ///< STEP_SUCCESS's time, 0 without it
  int64_t runStartTime = 0;           ///< this run's start by the file system's clock
  StrSet libDeployDirs;               ///< deploy directories of the libraries depended on
  ScanMap libFiles;                   ///< the files in them
  StrSet libListedDirs;               ///< the directories listed for them
  int64_t libsNewest = 0;

  // State files of the build directories found damaged in this run; each is
  // warned about once.
  StrSet badStateFiles;

  // Copies of the internal files into the project directory (-D I, or a
  // "._idata_" entry there).
  bool copyInternalData = false;
};

/// The project model's state of the current process.
ProjectState& projectState();
