#include "project/sub_projects.h"

#include "config/config_state.h"
#include "log/logger.h"
#include "project/patterns/wildcard.h"
#include "project/project_state.h"
#include "runtime/list.h"
#include "runtime/path_text.h"

bool detectSubProjects() {
  ProjectState& p = projectState();
  VarStore& vars = configState().vars;
  p.subProjects.clear();
  p.subProjectNames.clear();
  const Str yes = vars.lookup("WP_PROJ_DIR_YES");
  const Str no = vars.lookup("WP_PROJ_DIR_NOT");

  StrSet finished;
  std::map<Str, Str> found;  // name -> directory
  Str interiors;             // "dir/?*" of every sub-project found
  bool ok = true;
  for (const auto& [key, info] : p.scanAll) {
    Str dir, file;
    pathSplit(key, dir, file);
    if (finished.count(dir) > 0) continue;
    if (dir == "./" || (!no.empty() && wpMatchAnyDir(dir, no))) {
      finished.insert(dir);
      continue;
    }
    // Other files of the directory may still mark it.
    if (yes.empty() || !wpMatch(file, yes)) continue;
    Str trimmed = dir;
    pathStripTrailing(trimmed);
    const Str name = pathBase(trimmed);
    auto [it, isNew] = found.emplace(name, dir);
    if (!isNew && it->second != dir) {
      logMsg(kError, "Same SubProj '%s' in SubDir '%s' and in SubDir '%s'", name.c_str(),
             dir.c_str(), it->second.c_str());
      ok = false;
    } else if (isNew) {
      listJoin(interiors, dir + "?*", '|');
    }
    finished.insert(dir);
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
