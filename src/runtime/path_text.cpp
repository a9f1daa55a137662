#include "runtime/path_text.h"

#include "runtime/char_class.h"

namespace {

bool allDots(std::string_view s) {
  return !s.empty() && s.find_first_not_of('.') == s.npos;
}

bool hasDrivePrefix(std::string_view p) {
  return p.size() >= 2 && isAlpha(p[0]) && p[1] == ':';
}

// Separators become '/', and runs of '/' or ':' collapse to one.
Str collapseSeparators(std::string_view in) {
  Str out;
  out.reserve(in.size());
  for (char c : in) {
    if (c == '\\') c = '/';
    if ((c == '/' || c == ':') && !out.empty() && out.back() == c) continue;
    out.push_back(c);
  }
  return out;
}

}  // namespace

void pathNormalise(Str& path) {
  Str p = collapseSeparators(path);
  Str drive;
  if (hasDrivePrefix(p)) {
    drive = p.substr(0, 2);
    p.erase(0, 2);
  }
  if (p == "/" || p == "." || p == "./" || p == ".." || p == "../" || p.empty()) {
    path = drive + p;
    return;
  }
  const bool rooted = p.front() == '/';
  const bool trailing = p.back() == '/';
  StrVec parts;
  size_t start = rooted ? 1 : 0;
  while (start < p.size()) {
    size_t end = p.find('/', start);
    if (end == Str::npos) end = p.size();
    std::string_view comp(p.data() + start, end - start);
    start = end + 1;
    if (comp.empty() || comp == ".") continue;
    // ".." eats the component before it, except another run of dots or
    // nothing at all: "../x" and "/../x" keep it.
    if (comp == ".." && !parts.empty() && !allDots(parts.back())) {
      parts.pop_back();
      continue;
    }
    parts.emplace_back(comp);
  }
  Str out = rooted ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.push_back('/');
    out += parts[i];
  }
  // A written trailing separator stays; a final "/." or "/.." leaves none.
  if (trailing && !parts.empty()) out.push_back('/');
  path = drive + out;
}

Str pathJoin(std::string_view a, std::string_view b) {
  if (a.empty()) {
    if (!b.empty() && isPathSep(b.front())) b.remove_prefix(1);
    return Str(b);
  }
  if (b.empty()) {
    Str out(a);
    pathStripTrailing(out);
    return out;
  }
  Str out(a);
  if (!isPathSep(out.back())) out.push_back('/');
  if (isPathSep(b.front())) b.remove_prefix(1);
  out.append(b);
  return out;
}

void pathStripTrailing(Str& path) {
  while (path.size() > 1 && isPathSep(path.back()) && path[path.size() - 2] != ':') path.pop_back();
}

void pathEnsureTrailing(Str& path) {
  if (!path.empty() && !isPathSep(path.back())) path.push_back('/');
}

Str pathBase(std::string_view path) {
  Str p(path);
  pathStripTrailing(p);
  if (p == ".") return {};
  const size_t at = p.find_last_of("/\\:");
  return at == Str::npos ? p : p.substr(at + 1);
}

Str pathDir(std::string_view path) {
  Str p(path);
  pathStripTrailing(p);
  size_t at = p.find_last_of("/\\");
  if (p.empty() || p == "." || at == Str::npos) return "./";
  while (at > 0 && isPathSep(p[at - 1])) --at;
  p.resize(at);
  p.push_back('/');
  return p;
}

void pathSplit(std::string_view path, Str& dir, Str& base) {
  dir = pathDir(path);
  base = pathBase(path);
}

Str pathAbsolute(std::string_view path, std::string_view base) {
  Str abs = pathIsRelative(path) ? pathJoin(base, path) : Str(path);
  pathNormalise(abs);
  return abs;
}

bool pathIsAbsolute(std::string_view path) {
  if (path.empty() || path.front() == '.') return false;
  if (isPathSep(path.front())) return true;
  return path.size() >= 3 && isAlpha(path[0]) && path[1] == ':' && isPathSep(path[2]);
}

bool pathIsRelative(std::string_view path) {
  return path.empty() || path.front() == '.' || !pathIsAbsolute(path);
}
