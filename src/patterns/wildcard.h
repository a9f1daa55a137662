#pragma once
#include <string_view>

// Wildcard pattern lists: alternatives separated by '|'; '*' matches any run
// (also across '/'), '?' any one byte; ASCII letters compare without case.
// An alternative must match the whole name.

/// True when NAME matches an alternative of PATTERNS. Leading "./" and "../"
/// are dropped from NAME unless PATTERNS itself starts with one.
bool wpMatch(std::string_view name, std::string_view patterns);

/// Not matched by a non-empty NO list, and matched by YES (an empty YES admits all).
bool wpAllow(std::string_view name, std::string_view yes, std::string_view no);

/// wpAllow for a directory entry: NO refuses on the name or the path, YES
/// admits on the name or the path.
bool wpAllowNamePath(std::string_view name, std::string_view path, std::string_view yes,
                     std::string_view no);

/// True when a component of PATH (last first; "." and ".." skipped) matches,
/// or when PATH as a whole matches an alternative that holds a '/'
/// ("src/f.h", "*/f.h", "doc/*"), which no single component could.
bool wpMatchAnyDir(std::string_view path, std::string_view patterns);

/// wpAllow with wpMatchAnyDir in place of wpMatch.
bool wpAllowByDirs(std::string_view path, std::string_view yes, std::string_view no);

/// The part of PATH below its deepest directory (a component before the
/// last) that matches PATTERNS; the last component when none does.
std::string_view wpPathBelowDir(std::string_view path, std::string_view patterns);

/// Drops leading "./" and "../" from NAME unless PATTERNS starts with one.
std::string_view stripDotPrefixes(std::string_view name, std::string_view patterns);

/// The YES/NO rule with any matcher: refused by a non-empty NO list, admitted
/// by an empty YES list or a YES match.
template <class Match>
bool allowWith(Match match, std::string_view name, std::string_view yes, std::string_view no) {
  if (!no.empty() && match(name, no)) return false;
  return yes.empty() || match(name, yes);
}

/// The YES/NO rule for a directory entry, tried on its name and its path.
template <class Match>
bool allowNamePathWith(Match match, std::string_view name, std::string_view path,
                       std::string_view yes, std::string_view no) {
  if (!no.empty() && (match(name, no) || match(path, no))) return false;
  return yes.empty() || match(name, yes) || match(path, yes);
}

/// Calls MATCH on each component of PATH from the last to the first,
/// skipping "." and ".."; true at the first match.
template <class Match>
bool anyComponent(std::string_view path, Match match) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  if (path.empty()) return match(std::string_view{});
  while (!path.empty()) {
    const size_t sep = path.find_last_of("/\\");
    const std::string_view comp = sep == std::string_view::npos ? path : path.substr(sep + 1);
    if (comp.empty()) break;
    if (comp != "." && comp != ".." && match(comp)) return true;
    if (sep == std::string_view::npos) break;
    path = path.substr(0, sep);
  }
  return false;
}
