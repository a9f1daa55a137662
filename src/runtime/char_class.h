#pragma once
#include <array>
#include <cstdint>
#include <string_view>

/// Byte classes used by the parser, the matchers and the path checks. They are
/// fixed tables so that behaviour never depends on the locale.
enum class CharClass : uint32_t {
  Alnum = 1u << 0,
  Alpha = 1u << 1,
  Blank = 1u << 2,
  Cntrl = 1u << 3,
  Digit = 1u << 4,
  Graph = 1u << 5,
  Lower = 1u << 6,
  Print = 1u << 7,
  Punct = 1u << 8,
  Space = 1u << 9,
  Upper = 1u << 10,
  Xdigit = 1u << 11,
  Word = 1u << 12,
  Word1 = 1u << 13,
  Quote = 1u << 14,
  PathSafer = 1u << 15,
  PathSubset = 1u << 16,
  PathLinux = 1u << 17,
  PathWindows = 1u << 18,
  CmdStart = 1u << 19,
};

namespace detail {
extern const std::array<uint32_t, 256> kClassTable;
}

/// True when byte C belongs to class K.
inline bool inClass(unsigned char c, CharClass k) {
  return (detail::kClassTable[c] & static_cast<uint32_t>(k)) != 0;
}

inline bool isAlnum(unsigned char c) {
  return inClass(c, CharClass::Alnum);
}
inline bool isAlpha(unsigned char c) {
  return inClass(c, CharClass::Alpha);
}
inline bool isBlank(unsigned char c) {
  return inClass(c, CharClass::Blank);
}
inline bool isDigit(unsigned char c) {
  return inClass(c, CharClass::Digit);
}
inline bool isXdigit(unsigned char c) {
  return inClass(c, CharClass::Xdigit);
}
inline bool isWord(unsigned char c) {
  return inClass(c, CharClass::Word);
}
inline bool isWord1(unsigned char c) {
  return inClass(c, CharClass::Word1);
}
inline bool isCmdStart(unsigned char c) {
  return inClass(c, CharClass::CmdStart);
}

/// Membership by class name ("Alnum" ... "CmdStart"); an unknown name gives false.
bool isClass(unsigned char c, std::string_view className);

/// ASCII case maps; every other byte maps to itself.
unsigned char toLower(unsigned char c);
unsigned char toUpper(unsigned char c);

/// Value of a hexadecimal digit; any other byte gives 0.
int hexValue(unsigned char c);
