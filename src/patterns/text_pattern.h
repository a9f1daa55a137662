#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "runtime/str.h"

// Text patterns: the alternatives of wildcard lists with a richer syntax
// inside them: '?', '*', sets "[a-z]" "[!x]" "[:d:]", classes "\d \s \w \x
// \p" (upper case negates), anchors '^' '$', word edges '<' '>', and groups
// "(OP=alt|alt)" with OP one of "1 ? * + !" ('=' captures, '-' does not).

/// The result of a match: capture 0 is the whole text, 1 to 9 the groups
/// that took part, in the order of their positions in the pattern.
struct TextCaptures {
  bool matched = false;
  int count = 0;  ///< captured groups, at most 9
  std::array<int64_t, 10> start{};
  std::array<int64_t, 10> length{};
  std::array<Str, 10> texts;
};

/// True when TEXT as a whole matches an alternative of PATTERNS.
bool textMatch(std::string_view text, std::string_view patterns);
/// textMatch that also fills CAPS.
bool textMatchCaptures(std::string_view text, std::string_view patterns, TextCaptures& caps);

/// The YES/NO rules of the wildcard lists with text patterns; CAPS (when
/// given) comes from the YES match.
bool textAllow(std::string_view text, std::string_view yes, std::string_view no,
               TextCaptures* caps = nullptr);
bool textAllowNamePath(std::string_view name, std::string_view path, std::string_view yes,
                       std::string_view no);
bool textMatchAnyDir(std::string_view path, std::string_view patterns);
bool textAllowByDirs(std::string_view path, std::string_view yes, std::string_view no);

/// The first line of TEXT admitted by textAllow; a positive LIMIT stops after
/// that many lines.
bool textFindLine(std::string_view text, std::string_view yes, std::string_view no, int64_t limit,
                  Str& line, TextCaptures* caps = nullptr);
/// textFindLine over the whole content of the file PATH.
bool textFindLineInFile(const Str& path, std::string_view yes, std::string_view no, int64_t limit,
                        Str& line, TextCaptures* caps = nullptr);
