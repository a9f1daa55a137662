#pragma once
#include <string_view>

#include "runtime/str.h"

// Path texts: both '/' and '\' separate components, ':' ends a drive prefix.

/// True for '/' and '\'.
inline bool isPathSep(char c) {
  return c == '/' || c == '\\';
}

/// Cleans PATH in place: '/' separators, no repeated separators, no "."
/// components, ".." folded into the component before it where there is one.
void pathNormalise(Str& path);

/// A joined with B by exactly one '/'.
Str pathJoin(std::string_view a, std::string_view b);

/// Removes trailing separators, never the first byte nor one after ':'.
void pathStripTrailing(Str& path);

/// Appends '/' unless PATH is empty or already ends with a separator.
void pathEnsureTrailing(Str& path);

/// Last component of PATH ("./" and "." give the empty text).
Str pathBase(std::string_view path);

/// Directory part of PATH with one trailing '/'; "./" when there is none.
Str pathDir(std::string_view path);

/// pathDir and pathBase at once.
void pathSplit(std::string_view path, Str& dir, Str& base);

/// PATH when absolute, else BASE joined with it; normalised either way.
Str pathAbsolute(std::string_view path, std::string_view base);

/// Starts at a root ('/', '\' or a drive letter, ':' and a separator).
bool pathIsAbsolute(std::string_view path);

/// Empty, starting with '.', or not absolute.
bool pathIsRelative(std::string_view path);
