#include "patterns/wildcard.h"

#include <array>
#include <cstdint>

namespace {

constexpr std::array<unsigned char, 256> makeFold() {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[c] = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return t;
}
constexpr std::array<unsigned char, 256> kFold = makeFold();

inline bool sameByte(char p, char n) {
  return kFold[static_cast<unsigned char>(p)] == kFold[static_cast<unsigned char>(n)];
}

// Because a star also matches '/', a failed attempt never has to move an
// earlier star: only the most recent star is retried one byte further. That
// gives the results of full backtracking in at most |name| x |pattern| steps.
bool matchOne(std::string_view name, std::string_view pat) {
  size_t n = 0, p = 0;
  size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pat.size() && pat[p] == '*') {
      while (p < pat.size() && pat[p] == '*') ++p;
      if (p == pat.size()) return true;
      starP = p;
      starN = n;
      continue;
    }
    if (p < pat.size() && (pat[p] == '?' || sameByte(pat[p], name[n]))) {
      ++p;
      ++n;
      continue;
    }
    if (starP == std::string_view::npos) return false;
    p = starP;
    n = ++starN;
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

bool startsWithDotPrefix(std::string_view s) {
  return s.starts_with("./") || s.starts_with("../");
}

}  // namespace

std::string_view stripDotPrefixes(std::string_view name, std::string_view patterns) {
  if (startsWithDotPrefix(patterns)) return name;
  for (;;) {
    if (name.starts_with("./"))
      name.remove_prefix(2);
    else if (name.starts_with("../"))
      name.remove_prefix(3);
    else
      return name;
  }
}

bool wpMatch(std::string_view name, std::string_view patterns) {
  name = stripDotPrefixes(name, patterns);
  size_t start = 0;
  for (;;) {
    size_t end = patterns.find('|', start);
    if (end == std::string_view::npos) end = patterns.size();
    if (matchOne(name, patterns.substr(start, end - start))) return true;
    // A bar at the very end opens no further alternative.
    if (end + 1 >= patterns.size()) return false;
    start = end + 1;
  }
}

bool wpAllow(std::string_view name, std::string_view yes, std::string_view no) {
  return allowWith(wpMatch, name, yes, no);
}

bool wpAllowNamePath(std::string_view name, std::string_view path, std::string_view yes,
                     std::string_view no) {
  return allowNamePathWith(wpMatch, name, path, yes, no);
}

namespace {

// PATH against the alternatives of PATTERNS that name a path ('/' in them).
bool matchPathAlternatives(std::string_view path, std::string_view patterns) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  path = stripDotPrefixes(path, patterns);
  size_t start = 0;
  while (start <= patterns.size()) {
    size_t end = patterns.find('|', start);
    if (end == std::string_view::npos) end = patterns.size();
    const std::string_view alt = patterns.substr(start, end - start);
    if (alt.find('/') != std::string_view::npos && matchOne(path, alt)) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

bool wpMatchAnyDir(std::string_view path, std::string_view patterns) {
  if (anyComponent(path, [patterns](std::string_view comp) { return wpMatch(comp, patterns); }))
    return true;
  return patterns.find('/') != std::string_view::npos && matchPathAlternatives(path, patterns);
}

bool wpAllowByDirs(std::string_view path, std::string_view yes, std::string_view no) {
  return allowWith(wpMatchAnyDir, path, yes, no);
}

std::string_view wpPathBelowDir(std::string_view path, std::string_view patterns) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  size_t end = path.find_last_of("/\\");
  if (end == std::string_view::npos) return path;
  const std::string_view fileName = path.substr(end + 1);
  if (patterns.empty()) return fileName;
  // Directories from the deepest up; END is the separator after the one looked at.
  while (end != std::string_view::npos && end > 0) {
    const size_t sep = path.find_last_of("/\\", end - 1);
    const size_t start = sep == std::string_view::npos ? 0 : sep + 1;
    const std::string_view dir = path.substr(start, end - start);
    if (!dir.empty() && dir != "." && dir != ".." && wpMatch(dir, patterns))
      return path.substr(end + 1);
    end = sep;
  }
  return fileName;
}
