#pragma once
#include <string_view>

#include "runtime/str.h"

/// Default trimming set: blank, tab, carriage return, line feed.
inline constexpr std::string_view kTrimSet = " \t\r\n";

/// TEXT without leading (trailing, both) bytes of SET; an empty SET means kTrimSet.
std::string_view trimStart(std::string_view text, std::string_view set = {});
std::string_view trimEnd(std::string_view text, std::string_view set = {});
std::string_view trimBoth(std::string_view text, std::string_view set = {});

/// Substring test that is false when either side is empty.
bool contains(std::string_view text, std::string_view needle);

/// Equality with ASCII letters folded.
bool equalsNoCase(std::string_view a, std::string_view b);

/// TEXT without its surrounding quotes when it has at least two bytes and its
/// first and last byte are the same member of QUOTES.
std::string_view unquote(std::string_view text, std::string_view quotes = "\"'");

/// WORD written as it must appear in a command line (single or double quotes
/// where a shell would split or interpret it).
Str shellQuote(std::string_view word);
