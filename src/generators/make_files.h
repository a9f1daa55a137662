#pragma once
#include <string_view>

#include "runtime/str.h"

/// What the wrapper files are written from.
struct GenRequest {
  StrVec generators;    ///< "--gen-brix" and/or "--gen-make", in order
  Str generatorExe;     ///< the name every rule calls
  Str ownNames;         ///< '|'-list of the names a generated file may name
  Str backupExtension;  ///< S_BACKUP_EXTENSION: a foreign file is moved to NAME.EXT first
  Str projectDir;       ///< where the files are written
};

/// Writes every wrapper file REQUEST asks for into the project directory.
bool generateHere(const GenRequest& request);

/// Writes one wrapper file ("--gen-brix" or "--gen-make"), after keeping a
/// foreign file of that name safe.
bool generateOne(std::string_view option, const GenRequest& request);

/// The wrapper file's text for GEN_OPTION (first line FIRST_LINE), calling GENERATOR_EXE.
Str wrapperText(std::string_view firstLine, std::string_view genOption,
                std::string_view generatorExe);

/// True when PATH holds a file this system did not generate (no marker line
/// among its first three naming one of OWN_NAMES), or one it cannot read.
bool isForeignFile(const Str& path, std::string_view ownNames);
