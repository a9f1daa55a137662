#pragma once
#include <string_view>

#include "runtime/str.h"

/// Canonicalises TYPE in place (lower case, "lib" becomes "stlib"); an empty
/// type is valid. False for anything outside "phony|exe|lib|stlib|shlib|phlib".
bool binTypeCheck(Str& type);

/// Checks PROJ_BIN_TYPE against the type in the project file's name, defaults
/// it to "phony" and stores the result as the project's binary type.
bool projBinTypeCheck();

/// After loading the configuration: projBinTypeCheck, then PROJ_BIN_TYPE set
/// to the checked type and PROJ_BIN_FILE to the project's binary file name;
/// a failed check is reported against the project file.
bool settleProjBinType();

/// The file a binary of TYPE named BASE is written to.
Str binFileName(std::string_view base, std::string_view type);

/// The name the project's binary is made under: PROJ_BIN_NAME when a project
/// file chose one, else PROJ_NAME.
Str projBinName();

/// The name other projects know this one by and its deploy directory's name:
/// a library's binary name (LS_NEED_LIBS names it), else PROJ_NAME.
Str projDeployName();
