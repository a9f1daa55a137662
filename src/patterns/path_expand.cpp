#include "patterns/path_expand.h"

#include "fs/fs_query.h"
#include "patterns/fs_listing.h"
#include "patterns/wildcard.h"
#include "runtime/list.h"
#include "runtime/path_text.h"

namespace {

bool hasWildcard(std::string_view s) {
  return s.find_first_of("*?") != std::string_view::npos;
}

StrVec splitComponents(std::string_view path) {
  StrVec parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The entries of the directory PREFIX (one level) that match CANDIDATE.
void addMatches(const Str& prefix, const Str& candidate, StrSet& next) {
  ScanMap listing;
  lsFsPaths(".", listing, nullptr, StrVec{prefix}, {}, {});
  Str self = prefix;
  pathStripTrailing(self);
  pathEnsureTrailing(self);
  const Str asDir = candidate + "/";
  for (const auto& [path, info] : listing) {
    if (path == self) continue;
    if (wpMatch(path, candidate) || wpMatch(path, asDir)) next.insert(path);
  }
}

void expandItem(Str item, StrSet& result) {
  pathNormalise(item);
  if (item.empty()) return;
  if (!hasWildcard(item)) {
    if (exists(item)) result.insert(item);
    return;
  }
  StrVec comps = splitComponents(item);
  StrSet prefixes{""};
  size_t first = 0;
  if (comps.size() > 1 && comps[0].empty()) {  // an absolute pattern starts at the root
    prefixes = {"/"};
    first = 1;
  }
  for (size_t i = first; i < comps.size(); ++i) {
    const bool more = i + 1 < comps.size();
    StrSet next;
    for (const Str& prefix : prefixes) {
      Str candidate = prefix.empty() ? comps[i] : pathJoin(prefix, comps[i]);
      if (more) candidate += "/";
      if (!hasWildcard(comps[i]))
        next.insert(candidate);
      else
        addMatches(prefix, candidate, next);
    }
    prefixes.swap(next);
  }
  prefixes.erase("");
  result.merge(prefixes);
}

StrSet expandAll(const StrVec& texts) {
  StrSet result;
  for (const Str& text : texts) {
    size_t pos = 0;
    Str item;
    while (nextItem(text, pos, item, "|\r\n")) expandItem(item, result);
  }
  return result;
}

Str joinSet(const StrSet& set, char sep) {
  Str out;
  for (const Str& p : set) {
    out += p;
    out.push_back(sep);
  }
  return out;
}

}  // namespace

StrSet expandPathPatternsSet(const StrVec& patterns) {
  return expandAll(patterns);
}

StrSet expandPathPatternsSet(std::string_view patterns) {
  return expandAll(StrVec{Str(patterns)});
}

Str expandPathPatterns(const StrVec& patterns, char sep) {
  return joinSet(expandAll(patterns), sep);
}

Str expandPathPatterns(std::string_view patterns, char sep) {
  return joinSet(expandPathPatternsSet(patterns), sep);
}

bool expandPathPatterns(const StrVec& patterns, StrVec& out) {
  const StrSet set = expandAll(patterns);
  out.assign(set.begin(), set.end());
  return true;
}

bool expandPathPatterns(std::string_view patterns, StrVec& out) {
  return expandPathPatterns(StrVec{Str(patterns)}, out);
}
