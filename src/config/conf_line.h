#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/str.h"

/// What a parsed line is.
enum class LineKind { None, Assignment, Command, Include };

/// One parsed logical configuration line.
struct ConfLine {
  LineKind kind = LineKind::None;
  bool complete = false;      ///< the parser accepted the line as it stands
  bool badQuote = false;      ///< a value still began with a quote, or one was left open
  Str indent;                 ///< blanks before the first word
  Str name;                   ///< variable or command name, or "include"/"-include"
  Str op;                     ///< "=", ":=", "+=", "-=", "*=", "/=", "%=", "cmd" or "inc"
  bool isAssignment = false;  ///< kind is Assignment
  char includeKind = 0;       ///< '.' for include, '-' for -include
  Str quote;                  ///< the quote that enclosed the value
  Str value;                  ///< value, include path, or a command's whole line
  bool multiWord = false;     ///< the value is the rest of the line, not one token
  size_t end = 0;             ///< offset where the parsed part ends
  bool hasComment = false;
  bool handled = false;
  bool result = false;
};

/// Parses one logical LINE. Mode letter 'v' accepts multi-word values.
bool parseConfLine(std::string_view line, std::string_view mode, ConfLine& out);

/// Reads the next logical line of TEXT at POS into LINE: a physical line, or
/// several joined by "\n" while a quote is open. Mode 'L' skips blank and
/// comment lines. LINE_NO counts physical lines; INCOMPLETE reports a quote
/// still open at the end of TEXT, FIRST_LINE_NO the line LINE began on.
/// False at the end of TEXT.
bool readLogicalLine(std::string_view text, size_t& pos, int64_t& lineNo, std::string_view mode,
                     Str& line, bool& incomplete, int64_t* firstLineNo = nullptr);

/// True for a line of only blanks, or whose first non-blank text is "#" or "//".
bool isBlankOrComment(std::string_view line);
