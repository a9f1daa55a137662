#pragma once
#include <string_view>

#include "runtime/str.h"

/// Splits TEXT into arguments at unquoted blanks, tabs and line ends. Quotes
/// and backslashes stay in the words; a word left inside an open quote ends
/// the split and is dropped with everything after it.
StrVec splitArgText(std::string_view text);

/// Expands IN onto OUT: one-dash groups become single options, "-@ FILE" is
/// replaced by the file's arguments, and after "--" (NON_OPTION, in and out)
/// everything passes unchanged. False, with the reason logged, on a bad
/// group, an unbalanced leading quote, an unreadable or self-including
/// argument file, or a trailing "-@".
bool expandArgs(const StrVec& in, bool& nonOption, StrVec& out);
