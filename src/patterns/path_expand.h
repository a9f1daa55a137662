#pragma once
#include <string_view>

#include "runtime/str.h"

// Path pattern expansion: items separated by '|', CR or LF; an item without
// wildcards is kept when it exists; wildcard components are matched against
// directory listings (a last component without wildcards is not checked).
// The result is sorted and free of duplicates.

/// The paths, each followed by SEP.
Str expandPathPatterns(std::string_view patterns, char sep = '\n');
/// The paths as a sorted vector.
bool expandPathPatterns(std::string_view patterns, StrVec& out);
/// The paths as a set.
StrSet expandPathPatternsSet(std::string_view patterns);

/// The same for a list of pattern texts.
Str expandPathPatterns(const StrVec& patterns, char sep = '\n');
bool expandPathPatterns(const StrVec& patterns, StrVec& out);
StrSet expandPathPatternsSet(const StrVec& patterns);
