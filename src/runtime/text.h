#pragma once
#include <optional>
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
/// where a shell would split or interpret it). A word that already carries
/// whole-word quotes is taken as its writer quoted it.
Str shellQuote(std::string_view word);

/// WORD as exactly one shell word that the shell reads back byte for byte,
/// whatever it holds: unchanged when it is plain, else in single quotes.
Str shellWord(std::string_view word);

/// WORD escaped for the inside of a double-quoted shell string.
Str shellInDoubleQuotes(std::string_view word);

/// True when ITEM survives as one item of a line list: it holds no line end
/// and neither starts nor ends with a blank or a tab (items are trimmed).
bool fitsLineList(std::string_view item);

/// TEXT with '%', tab, line feed and carriage return written as %25, %09,
/// %0A and %0D, so that a path or a name fits in one field of one line.
Str percentEscape(std::string_view text);

/// The text percentEscape wrote; nothing for an escape it does not write.
std::optional<Str> percentUnescape(std::string_view text);

/// TEXT with each line feed and carriage return written as \\n and \\r, so
/// that a name holding them shows on one log line.
Str visibleLineEnds(std::string_view text);

/// WORD as one argument of a compiler response file (@file): blanks, quotes
/// and backslashes are escaped with a backslash.
Str responseFileWord(std::string_view word);
