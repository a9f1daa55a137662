#pragma once
#include <optional>
#include <string_view>

#include "runtime/str.h"

struct ProjectState;

/// What a project (or one of its architectures) is built into.
enum class BinType {
  Phony,  ///< nothing is linked
  Exe,    ///< a program
  StLib,  ///< a static library ("lib" is read as this)
  ShLib,  ///< a shared library
  PhLib,  ///< a library that produces no binary of its own
};

/// The type TEXT names (case-insensitive, "lib" for StLib); nullopt for any
/// other text, the empty one included.
std::optional<BinType> binTypeOf(std::string_view text);
/// The canonical text of TYPE, which variables, state files and messages use.
std::string_view binTypeText(BinType type);
/// StLib, ShLib and PhLib: what other projects need by its name.
bool isLibrary(BinType type);
/// Phony and PhLib: no binary file is made.
bool isPhony(BinType type);

/// Canonicalises TYPE in place (lower case, "lib" becomes "stlib"); an empty
/// type is valid. False for anything outside "phony|exe|lib|stlib|shlib|phlib".
bool binTypeCheck(Str& type);

/// Checks PROJ_BIN_TYPE against the type in the project file's name, defaults
/// it to "phony" and stores the result as the project's binary type.
bool projBinTypeCheck(ProjectState& project);

/// After loading the configuration: projBinTypeCheck, then PROJ_BIN_TYPE set
/// to the checked type and PROJ_BIN_FILE to the project's binary file name;
/// a failed check is reported against the project file.
bool settleProjBinType(ProjectState& project);

/// The file a binary of TYPE named BASE is written to.
Str binFileName(std::string_view base, BinType type);

/// The name the project's binary is made under: PROJ_BIN_NAME when a project
/// file chose one, else PROJ_NAME.
Str projBinName();

/// The name other projects know this one by and its deploy directory's name:
/// a library's binary name (LS_NEED_LIBS names it), else PROJ_NAME.
Str projDeployName(const ProjectState& project);
