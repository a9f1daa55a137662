#pragma once
#include <string_view>

#include "runtime/str.h"

/// Writes TEXT to PATH unless the file already holds exactly TEXT, so that an
/// unchanged file keeps its modification time. A changed file is written to a
/// temporary file in the same directory and renamed over PATH, so that a crash
/// never leaves it half-written. Does not log.
bool writeIfChanged(const Str& path, std::string_view text);
