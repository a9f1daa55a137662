#pragma once
#include <string_view>

#include "runtime/str.h"

/// TEXT as a JSON string, quotes included: '"' and '\' escaped, control
/// bytes as \n, \t, ... or \u00XX, every other byte (UTF-8 too) as it is.
Str jsonString(std::string_view text);

/// The JSON array of TEXTS, each a JSON string.
Str jsonStringArray(const StrVec& texts);
