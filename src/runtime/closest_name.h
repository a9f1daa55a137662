#pragma once
#include <string_view>

#include "runtime/str.h"

/// The number of single-byte insertions, deletions and substitutions that
/// turn A into B (the Levenshtein distance).
size_t editDistance(std::string_view a, std::string_view b);

/// The name of CANDIDATES closest to NAME, the first in their order on a tie;
/// empty when none is close enough to be a likely misspelling.
Str closestName(std::string_view name, const StrSet& candidates);
