#include "config/restore_links.h"

#include "config/config_state.h"
#include "config/environment.h"
#include "fs/fs_query.h"
#include "log/logger.h"
#include "runtime/list.h"
#include "runtime/path_text.h"

void addRestoreLinks(std::string_view value) {
  size_t pos = 0;
  Str item;
  while (nextItem(value, pos, item, " \t\r\n|")) {
    Str link = item;
    if (link.empty() || (link[0] != '/' && link[0] != '\\')) link = pathJoin(currentDir(), link);
    if (!isLink(link)) continue;
    if (auto real = realPath(link)) configState().restoreLinks[link] = *real;
  }
}

bool applyRestoreLinks(Str& path) {
  for (const auto& [link, real] : configState().restoreLinks) {
    // Only whole components: "/real/abc" does not lie inside "/real/a".
    if (!path.starts_with(real)) continue;
    if (path.size() != real.size() && path[real.size()] != '/' && real.back() != '/') continue;
    path = link + path.substr(real.size());
    return true;
  }
  return false;
}

void applyRestoreLinksEverywhere(Str& projectDir, bool topLevel) {
  ConfigState& cs = configState();
  if (cs.restoreLinks.empty()) return;
  applyRestoreLinks(cs.paths.projConfPath);
  if (applyRestoreLinks(cs.paths.mainConfDir)) cs.vars.set("CONF_MAIN_DIR", cs.paths.mainConfDir);
  if (applyRestoreLinks(projectDir)) cs.vars.set("PROJ_DIR", projectDir);
  if (topLevel) {
    Str top = envGet("KILNWORKS_E_TOP_CWD");
    if (applyRestoreLinks(top)) envSet("KILNWORKS_E_TOP_CWD", top);
  }
  for (const auto& [name, value] : cs.vars.all()) {
    Str v = value;
    if (!applyRestoreLinks(v)) continue;
    logTrace('v', "Var %s='%s'", ("Env Restore Links: " + name).c_str(), v.c_str());
    cs.vars.set(name, v);
  }
  std::map<Str, FileInfo> rewritten;
  for (const auto& [path, info] : cs.used.files) {
    Str p = path;
    if (applyRestoreLinks(p)) logTrace('o', "Path Restore Links: %s", p.c_str());
    rewritten.emplace(p, info);
  }
  cs.used.files.swap(rewritten);
}
