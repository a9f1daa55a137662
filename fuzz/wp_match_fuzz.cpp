// Fuzzes the wildcard matcher and checks it against the plain recursive
// backtracking matcher it replaces, on inputs small enough for the latter.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "patterns/wildcard.h"

namespace {

unsigned char fold(unsigned char c) {
  return c >= 'a' && c <= 'z' ? c - 32 : c;
}

bool reference(std::string_view n, std::string_view p) {
  if (p.empty()) return n.empty();
  if (p[0] == '*') {
    for (size_t i = 0; i <= n.size(); ++i)
      if (reference(n.substr(i), p.substr(1))) return true;
    return false;
  }
  if (n.empty()) return false;
  if (p[0] != '?' && fold(p[0]) != fold(n[0])) return false;
  return reference(n.substr(1), p.substr(1));
}

bool referenceList(std::string_view name, std::string_view list) {
  name = stripDotPrefixes(name, list);
  size_t start = 0;
  for (;;) {
    size_t end = list.find('|', start);
    if (end == std::string_view::npos) end = list.size();
    if (reference(name, list.substr(start, end - start))) return true;
    if (end + 1 >= list.size()) return false;
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const size_t cut = in.find('\0');
  const std::string_view name = cut == std::string_view::npos ? in : in.substr(0, cut);
  const std::string_view list =
      cut == std::string_view::npos ? std::string_view{} : in.substr(cut + 1);
  const bool got = wpMatch(name, list);
  size_t stars = 0;
  for (char c : list) stars += c == '*';
  // The reference is exponential in the number of stars: keep it to small cases.
  if (name.size() <= 24 && stars <= 4 && got != referenceList(name, list)) std::abort();
  wpMatchAnyDir(name, list);
  wpAllowNamePath(name, name, list, list);
  return 0;
}
