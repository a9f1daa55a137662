#include "project/sub_projects.h"

#include "config/config_state.h"
#include "log/logger.h"
#include "patterns/wildcard.h"
#include "project/project_state.h"
#include "runtime/list.h"
#include "runtime/path_text.h"
#include "runtime/text.h"

#include <set>

bool detectSubProjects(ProjectState& p) {
  VarStore& vars = configState().vars;
  p.subProjects.clear();
  p.subProjectNames.clear();
  p.projectNames.clear();  // a re-scan starts afresh
  const Str yes = vars.lookup("WP_PROJ_DIR_YES");
  const Str no = vars.lookup("WP_PROJ_DIR_NOT");

  std::set<Str, std::less<>> finished;
  std::map<Str, Str> found;  // name -> directory
  Str interiors;             // "dir/?*" of every sub-project found
  bool ok = true;
  for (const auto& entry : p.scanAll) {
    const std::string_view key = entry.first;
    const size_t slash = key.find_last_of('/');
    const std::string_view dir = slash == std::string_view::npos ? "./" : key.substr(0, slash + 1);
    const std::string_view file = slash == std::string_view::npos ? key : key.substr(slash + 1);
    if (finished.find(dir) != finished.end()) continue;
    if (dir == "./" || (!no.empty() && wpMatchAnyDir(dir, no))) {
      finished.emplace(dir);
      continue;
    }
    // Other files of the directory may still mark it.
    if (yes.empty() || !wpMatch(file, yes)) continue;
    const std::string_view trimmed = dir.substr(0, dir.size() - 1);
    const Str name(trimmed.substr(trimmed.find_last_of('/') + 1));
    // Project names are items of '|' and line lists (dependency maps,
    // exchange files): one that holds a separator cannot be told apart.
    if (name.find('|') != Str::npos || !fitsLineList(name)) {
      logMsg(kError,
             "Cannot build the sub-project '%s': its name holds a line end or '|', or starts "
             "or ends with a blank",
             visibleLineEnds(dir).c_str());
      ok = false;
      finished.emplace(dir);
      continue;
    }
    auto [it, isNew] = found.emplace(name, Str(dir));
    if (!isNew && it->second != dir) {
      logMsg(kError, "Same SubProj '%s' in SubDir '%s' and in SubDir '%s'", name.c_str(),
             Str(dir).c_str(), it->second.c_str());
      ok = false;
    } else if (isNew) {
      listJoin(interiors, Str(dir) + "?*", '|');
    }
    finished.emplace(dir);
  }

  // Sub-projects inside sub-projects are found when those are scanned.
  for (const auto& [name, dir] : found) {
    if (!interiors.empty() && wpMatch(dir, interiors)) continue;
    p.subProjects.emplace(name, dir);
    listJoin(p.subProjectNames, name, '|');
  }
  listJoin(p.projectNames, vars.lookup("PROJ_NAME"), '|');
  listJoin(p.projectNames, p.subProjectNames, '|');
  if (!p.subProjects.empty()) {
    Str names;
    for (const auto& entry : p.subProjects) names += entry.first + " ";
    logMsg(kDebug, "SubProj << %s", names.c_str());
  }
  return ok;
}
