#pragma once
#include <string_view>

#include "runtime/str.h"

/// Adds the links named in VALUE (items separated by blanks, line ends or
/// '|'; relative ones are taken from the working directory) to the run's
/// restore-links map, each with the real path it resolves to.
void addRestoreLinks(std::string_view value);

/// Writes PATH back in terms of the first link (in link order) whose real
/// path it lies in; true when it changed.
bool applyRestoreLinks(Str& path);

/// Applies the restore links everywhere the loaded configuration holds paths:
/// the project file, the main directory, the project directory, the top
/// working directory (TOP_LEVEL only), every variable value and every used
/// configuration file. PROJECT_DIR is rewritten in place.
void applyRestoreLinksEverywhere(Str& projectDir, bool topLevel);
