#pragma once
#include <string_view>

#include "runtime/str.h"

/// Joins lines continued by " \" at their end, trims every line, drops the
/// empty ones and returns the rest, each after a tab and ended by a line feed.
Str normaliseCommandText(std::string_view text);
