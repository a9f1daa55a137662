#include "cache/cache_info.h"

#include "cache/cache_state.h"
#include "config/config_state.h"
#include "log/logger.h"
#include "project/project_state.h"
#include "project/save_vars.h"
#include "project/state_file.h"
#include "runtime/list.h"
#include "runtime/path_text.h"

namespace {

constexpr std::string_view kCacheEndLine = "#EOF#\n";

Str cachePath(const ProjectPaths& paths) {
  return pathJoin(paths.buildDir, kCacheInfoName);
}

}  // namespace

void loadCacheInfo(const ProjectState& p) {
  CacheState& c = cacheState();
  c.oldText.clear();
  // A file that cannot be read (missing, a directory, damaged) is no cache:
  // it can only ever lead to a rebuild. One cut short (a full disk) lacks the
  // end mark that every complete one has.
  const Str path = cachePath(p.paths);
  if (readStateFile(path, c.oldText, kStateFileMaxBytes, "n") && !c.oldText.empty() &&
      !c.oldText.ends_with(kCacheEndLine)) {
    c.oldText.clear();
    warnBadStateFile(path, "no end mark");
  }
  if (c.oldText.empty()) addCacheMiss("Cache Empty");
}

void composeCacheInfo(const ProjectState& p) {
  CacheState& c = cacheState();
  VarStore& vars = configState().vars;
  Str head;
  for (const char* name : {"CONF_MAIN_DIR", "PROJ_DIR", "PROJ_BUILD_DIR", "PROJ_DEPLOY_DIR"})
    head += "  " + Str(name) + "='" + vars.lookup(name) + "'\n";
  // Settings that may come from the environment (the compiler, the build
  // type) change no file, so their values are part of the text as well.
  size_t pos = 0;
  Str name;
  const Str cacheVars = vars.lookup("LS_CACHE_VARS");
  while (nextItem(cacheVars, pos, name, kBarSeps))
    head += "  " + name + "='" + vars.lookup(name) + "'\n";
  // Each section is followed by one empty line; an empty one adds nothing,
  // so its neighbours are separated by a single empty line.
  c.newText = head + "\n";
  for (const auto& entry : p.scanAll) lineAppend(c.newText, entry.first);
  if (!p.scanAll.empty()) c.newText += "\n";
  for (const Str& d : p.srcDirs) lineAppend(c.newText, d);
  if (!p.srcDirs.empty()) c.newText += "\n";
  c.newText += kCacheEndLine;
}

void compareCacheInfo() {
  const CacheState& c = cacheState();
  if (c.oldText.empty() || c.oldText != c.newText) addCacheMiss("Cache Changed");
}

bool saveCacheInfo(const ProjectState& p) {
  if (writeStateFile(cachePath(p.paths), cacheState().newText)) return true;
  logMsg(kError, "Cannot save cache info");
  return false;
}

void addCacheMiss(std::string_view reason) {
  cacheState().reasons.emplace_back(reason);
  logTrace('o', "Why Cache Miss: %s", Str(reason).c_str());
}

void addCacheMiss2(std::string_view prefix, std::string_view detail) {
  cacheState().reasons.push_back(Str(prefix) + Str(detail));
  logTrace('o', "Why Cache Miss: %s%s", Str(prefix).c_str(), Str(detail).c_str());
}

bool cacheMissed() {
  return !cacheState().reasons.empty();
}

bool reportCache(std::string_view levelHeaderDashed) {
  const CacheState& c = cacheState();
  const bool hit = c.reasons.empty();
  const Str header(levelHeaderDashed);
  if (hit) {
    logTrace('C', "%sCache Hit!", header.c_str());
    return true;
  }
  logTrace('C', "%sCache Miss: %s", header.c_str(), c.reasons.front().c_str());
  // A verbose run shows every reason; -D C alone shows the first.
  if (verboseOn()) {
    Str all;
    for (const Str& r : c.reasons) lineAppend(all, r);
    logLines(kDebug, "Why Cache Miss:", all, "");
  }
  return false;
}
