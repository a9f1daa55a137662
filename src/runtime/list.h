#pragma once
#include <cstddef>
#include <string_view>

#include "runtime/str.h"

/// Separators of bar lists; blanks and line ends separate items as well.
inline constexpr std::string_view kBarSeps = "|\r\n \t";
/// Separators of word lists.
inline constexpr std::string_view kWordSeps = " \t\r\n";

/// Appends ITEM and a line feed to the line list LIST.
void lineAppend(Str& list, std::string_view item);

/// Reads the line at POS (up to "\n", "\r\n" or "\r") and moves POS past its
/// end; false at the end of LIST.
bool nextLine(std::string_view list, size_t& pos, Str& item);

/// Joins ITEM to LIST with SEP, never doubling the separator; an empty ITEM
/// only removes a trailing separator.
void listJoin(Str& list, std::string_view item, char sep);

/// Reads the next non-empty run of non-separators at POS. With KEEP_EMPTY, a
/// non-blank separator at the start, at the end or right after the same
/// separator yields an empty item.
bool nextItem(std::string_view list, size_t& pos, Str& item, std::string_view seps = kBarSeps,
              bool keepEmpty = false);

/// Like nextItem, but a backslash takes the next byte and quotes keep
/// separators inside the word (quotes and backslashes stay in it). False when
/// no word is left or the word ends inside an open quote.
bool nextWord(std::string_view text, size_t& pos, Str& word, std::string_view seps = kWordSeps);

/// nextWord with the surrounding quotes of the word removed.
bool nextWordUnquoted(std::string_view text, size_t& pos, Str& word,
                      std::string_view seps = kWordSeps);

/// True when ITEM is one of the SEP-separated items of LIST (empty never matches).
bool inList(std::string_view item, std::string_view list, char sep = '|');

/// inList with ASCII letters folded.
bool inListNoCase(std::string_view item, std::string_view list, char sep = '|');

/// The items of TEXT separated by any of SEPS, each trimmed of blanks and
/// line ends; empty items are left out.
StrVec splitItems(std::string_view text, std::string_view seps = kBarSeps);

/// The items of V joined with listJoin.
Str joinVec(const StrVec& v, char sep);

/// Number of line feeds in TEXT.
size_t lineCount(std::string_view text);
