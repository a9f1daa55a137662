#include "project/work_dirs.h"

#include "config/config_state.h"
#include "config/restore_links.h"
#include "log/logger.h"
#include "project/fs/fs_change.h"
#include "project/project_state.h"
#include "runtime/path_text.h"

Str dirFromText(std::string_view text) {
  VarStore& vars = configState().vars;
  Str dir(text);
  expandVars(vars, dir);
  normaliseSeparators(dir, " \t\r\n");
  if (pathIsRelative(dir)) dir = pathJoin(vars.lookup("PROJ_DIR"), dir);
  pathStripTrailing(dir);
  if (!text.empty() && text.back() == '/') pathEnsureTrailing(dir);
  applyRestoreLinks(dir);
  return dir;
}

Str buildDirOf(std::string_view name) {
  VarStore& vars = configState().vars;
  return dirFromText(vars.lookup("S_BUILD_DIR_BASE") + Str(name) +
                     vars.lookup("S_BUILD_DIR_SUFFIX"));
}

Str touchDirOf(std::string_view name) {
  return pathJoin(buildDirOf(name), "touch");
}

Str deployDirOf(std::string_view name) {
  VarStore& vars = configState().vars;
  return dirFromText(vars.lookup("S_DEPLOY_DIR_BASE") + Str(name) +
                     vars.lookup("S_DEPLOY_DIR_SUFFIX"));
}

bool setWorkDirs(Str& tempDir) {
  VarStore& vars = configState().vars;
  ProjectState& p = projectState();
  const Str name = vars.lookup("PROJ_NAME");
  p.buildDir = buildDirOf(name);
  p.touchDir = touchDirOf(name);
  p.deployDir = deployDirOf(name);
  if (p.buildDir.empty()) {
    logMsg(kError, "Empty value for PROJ_BUILD_DIR");
    return false;
  }
  if (p.deployDir.empty()) {
    logMsg(kError, "Empty value for PROJ_DEPLOY_DIR");
    return false;
  }
  vars.set("PROJ_BUILD_DIR", p.buildDir);
  vars.set("PROJ_TOUCH_DIR", p.touchDir);
  vars.set("PROJ_DEPLOY_DIR", p.deployDir);
  p.stepSuccessPath = pathJoin(p.touchDir, "STEP_SUCCESS");
  bool ok = makeDirs(p.buildDir) && makeDirs(p.touchDir);
  if (tempDir.empty()) {
    tempDir = dirFromText(pathJoin(vars.lookup("S_BUILD_DIR_BASE"), "tmp"));
    ok = makeDirs(tempDir) && ok;
  }
  if (!ok) logMsg(kError, "Create work dirs");
  return ok;
}
