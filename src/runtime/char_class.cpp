#include "runtime/char_class.h"

#include <array>
#include <utility>

namespace {

constexpr uint32_t bit(CharClass k) {
  return static_cast<uint32_t>(k);
}

constexpr bool within(int c, int lo, int hi) {
  return c >= lo && c <= hi;
}

constexpr bool oneOf(int c, std::string_view set) {
  for (char s : set)
    if (static_cast<unsigned char>(s) == c) return true;
  return false;
}

constexpr uint32_t classify(int c) {
  const bool digit = within(c, '0', '9');
  const bool upper = within(c, 'A', 'Z');
  const bool lower = within(c, 'a', 'z');
  const bool alpha = upper || lower;
  const bool high = c >= 128;
  uint32_t m = 0;
  if (digit || alpha) m |= bit(CharClass::Alnum);
  if (alpha) m |= bit(CharClass::Alpha);
  if (c == '\t' || c == ' ') m |= bit(CharClass::Blank);
  if (within(c, 0, 31) || c == 127) m |= bit(CharClass::Cntrl);
  if (digit) m |= bit(CharClass::Digit);
  if (within(c, 33, 126)) m |= bit(CharClass::Graph);
  if (lower) m |= bit(CharClass::Lower);
  if (within(c, 32, 126)) m |= bit(CharClass::Print);
  if (within(c, 33, 47) || within(c, 58, 64) || within(c, 91, 96) || within(c, 123, 126))
    m |= bit(CharClass::Punct);
  if (within(c, 9, 13) || c == ' ') m |= bit(CharClass::Space);
  if (upper) m |= bit(CharClass::Upper);
  if (digit || within(c, 'A', 'F') || within(c, 'a', 'f')) m |= bit(CharClass::Xdigit);
  if (digit || alpha || c == '_') m |= bit(CharClass::Word);
  if (alpha || c == '_') m |= bit(CharClass::Word1);
  if (c == '\'' || c == '"') m |= bit(CharClass::Quote);
  if (digit || alpha || high || oneOf(c, "!+,-.=^_~@")) m |= bit(CharClass::PathSafer);
  if (digit || alpha || high || oneOf(c, " @!#$%&()+,-.=[]^_{}~`")) m |= bit(CharClass::PathSubset);
  if (c >= 1 && !oneOf(c, "/*<>?|")) m |= bit(CharClass::PathLinux);
  if (digit || alpha || high || oneOf(c, " @'`!#$%&()+,-.;=[]^_{}~"))
    m |= bit(CharClass::PathWindows);
  if (digit || alpha || high || oneOf(c, "_./\\'\"")) m |= bit(CharClass::CmdStart);
  return m;
}

constexpr std::array<uint32_t, 256> makeTable() {
  std::array<uint32_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = classify(c);
  return t;
}

constexpr std::pair<std::string_view, CharClass> kNames[] = {
    {"Alnum", CharClass::Alnum},
    {"Alpha", CharClass::Alpha},
    {"Blank", CharClass::Blank},
    {"Cntrl", CharClass::Cntrl},
    {"Digit", CharClass::Digit},
    {"Graph", CharClass::Graph},
    {"Lower", CharClass::Lower},
    {"Print", CharClass::Print},
    {"Punct", CharClass::Punct},
    {"Space", CharClass::Space},
    {"Upper", CharClass::Upper},
    {"Xdigit", CharClass::Xdigit},
    {"Word", CharClass::Word},
    {"Word1", CharClass::Word1},
    {"Quote", CharClass::Quote},
    {"PathSafer", CharClass::PathSafer},
    {"PathSubset", CharClass::PathSubset},
    {"PathLinux", CharClass::PathLinux},
    {"PathWindows", CharClass::PathWindows},
    {"CmdStart", CharClass::CmdStart},
};

}  // namespace

namespace detail {
constinit const std::array<uint32_t, 256> kClassTable = makeTable();
}  // namespace detail

bool isClass(unsigned char c, std::string_view className) {
  for (const auto& [name, k] : kNames)
    if (name == className) return inClass(c, k);
  return false;
}

unsigned char toLower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

unsigned char toUpper(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
}

int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}
