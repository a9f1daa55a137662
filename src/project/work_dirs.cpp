#include "project/work_dirs.h"

#include <algorithm>

#include "config/config_state.h"
#include "config/restore_links.h"
#include "fs/fs_change.h"
#include "log/logger.h"
#include "project/bin_type.h"
#include "project/project_state.h"
#include "runtime/clock.h"
#include "runtime/list.h"
#include "runtime/path_text.h"
#include "runtime/text.h"

namespace {

// The directory with NAME (a project's name) between PREFIX and SUFFIX.
// Neither is expanded: the prefix and suffix are evaluated values, which may
// hold a path of the tree, and a directory's name is no variable reference.
Str dirAround(std::string_view prefix, std::string_view name, std::string_view suffix) {
  VarStore& vars = configState().vars;
  Str before(prefix), after(suffix);
  normaliseSeparators(before, " \t\r\n");
  normaliseSeparators(after, " \t\r\n");
  Str dir = before + Str(name) + after;
  if (pathIsRelative(dir)) dir = pathJoin(vars.lookup("PROJ_DIR"), dir);
  pathStripTrailing(dir);
  const std::string_view last = suffix.empty() ? (name.empty() ? prefix : name) : suffix;
  if (!last.empty() && last.back() == '/') pathEnsureTrailing(dir);
  applyRestoreLinks(dir);
  return dir;
}

}  // namespace

Str dirFromText(std::string_view text) {
  return dirAround(text, {}, {});
}

Str buildDirOf(std::string_view name) {
  VarStore& vars = configState().vars;
  return dirAround(vars.lookup("S_BUILD_DIR_BASE"), name, vars.lookup("S_BUILD_DIR_SUFFIX"));
}

Str touchDirOf(std::string_view name) {
  return pathJoin(buildDirOf(name), "touch");
}

Str deployDirOf(std::string_view name) {
  VarStore& vars = configState().vars;
  return dirAround(vars.lookup("S_DEPLOY_DIR_BASE"), name, vars.lookup("S_DEPLOY_DIR_SUFFIX"));
}

Str deploySubdirOf(std::string_view kind) {
  const ProjectState& p = projectState();
  if (contains(kind, "bin")) return p.deploySubdirBin;
  if (contains(kind, "exe")) return p.deploySubdirExe;
  if (contains(kind, "lib")) return p.deploySubdirLib;
  if (contains(kind, "inc")) return p.deploySubdirInc;
  if (contains(kind, "doc")) return p.deploySubdirDoc;
  return {};
}

Str deployDirOf(std::string_view name, std::string_view kind) {
  Str dir = pathJoin(deployDirOf(name), deploySubdirOf(kind));
  pathStripTrailing(dir);
  return dir;
}

Str objDirOf(std::string_view arch) {
  VarStore& vars = configState().vars;
  const Str dir = pathJoin(vars.lookup("PROJ_BUILD_DIR"), "obj_" + Str(arch));
  // One directory per compiler and build type (in the default configuration)
  // keeps each one's objects, so that switching back finds them up to date.
  Str sub = vars.lookup("S_OBJ_SUBDIR");
  normaliseSeparators(sub, " \t\r\n");
  pathNormalise(sub);
  pathStripTrailing(sub);
  while (sub.starts_with("/")) sub.erase(0, 1);
  if (sub.empty() || sub == "." || sub == ".." || sub.starts_with("../")) return dir;
  return pathJoin(dir, sub);
}

namespace {

bool splitSkipList(std::string_view name, StrSet& out) {
  out.clear();
  const Str value = expandStored(configState().vars, name);
  size_t pos = 0;
  Str item;
  while (nextItem(value, pos, item, " \t\r\n")) out.insert(item);
  return true;
}

}  // namespace

bool initDeploy() {
  VarStore& vars = configState().vars;
  ProjectState& p = projectState();
  if (!splitSkipList("LS_SKIP_DEPLOY_FOR_ARCH", p.skipDeployArchs) ||
      !splitSkipList("LS_SKIP_DEPLOY_FOR_BIN_TYPE", p.skipDeployBinTypes))
    return false;
  p.deployDir = deployDirOf(projDeployName());
  vars.set("S_DEPLOY_DIR", p.deployDir);
  const std::pair<const char*, Str*> subdirs[] = {{"S_DEPLOY_SUBDIR_EXE", &p.deploySubdirExe},
                                                  {"S_DEPLOY_SUBDIR_LIB", &p.deploySubdirLib},
                                                  {"S_DEPLOY_SUBDIR_INC", &p.deploySubdirInc},
                                                  {"S_DEPLOY_SUBDIR_DOC", &p.deploySubdirDoc}};
  for (const auto& [name, field] : subdirs) {
    *field = vars.lookup(name);
    pathStripTrailing(*field);
    vars.set(name, *field);
  }
  const Str type = vars.lookup("PROJ_BIN_TYPE");
  p.deploySubdirBin.clear();
  if (contains(type, "exe")) p.deploySubdirBin = p.deploySubdirExe;
  if (contains(type, "lib")) p.deploySubdirBin = p.deploySubdirLib;
  vars.set("S_DEPLOY_SUBDIR_BIN", p.deploySubdirBin);
  return true;
}

bool setWorkDirs(Str& tempDir) {
  VarStore& vars = configState().vars;
  ProjectState& p = projectState();
  const Str name = vars.lookup("PROJ_NAME");
  p.buildDir = buildDirOf(name);
  p.touchDir = touchDirOf(name);
  p.deployDir = deployDirOf(projDeployName());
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
  // The time this run's stamps get when it succeeds: taken before any source
  // is read, by the clock that stamps edited files, so that an edit made
  // while the run goes on (or just after the last one) is never older than
  // the stamp. The process's start bounds it from above, for the
  // configuration files read before this point.
  const int64_t stamped = stampWithFileSystemClock(pathJoin(p.touchDir, "RUN_START"));
  p.runStartTime = stamped > 0 ? std::min(stamped, processStartWallNs()) : processStartWallNs();
  if (tempDir.empty()) {
    tempDir = dirFromText(pathJoin(vars.lookup("S_BUILD_DIR_BASE"), "tmp"));
    ok = makeDirs(tempDir) && ok;
  }
  if (!ok) logMsg(kError, "Create work dirs");
  return ok;
}
