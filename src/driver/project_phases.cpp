#include "driver/project_phases.h"

#include <fcntl.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "cache/cache_info.h"
#include "deps/dep_exchange.h"
#include "deps/dep_maps.h"
#include "driver/app_state.h"
#include "fs/fs_change.h"
#include "fs/fs_query.h"
#include "goals/sub_project_jobs.h"
#include "jobs/job_waits.h"
#include "jobs/process.h"
#include "log/duration.h"
#include "log/logger.h"
#include "patterns/wildcard.h"
#include "project/rebuild.h"
#include "project/save_vars.h"
#include "project/scan.h"
#include "project/state_file.h"
#include "project/var_split.h"
#include "project/work_dirs.h"
#include "runtime/clock.h"
#include "runtime/path_text.h"
#include "runtime/sys_error.h"
#include "runtime/text_file.h"
#include "runtime/unique_fd.h"

namespace {

// The names whose newer files make this project rebuild: its own tree's
// (projectNeedsWithProviders) with N_BUILD_ON_NEWER_LIBS at 1, every needed
// one (needsWithProviders) from 2 on.
StrSet namesDependedOn() {
  const DepsState& d = depsState();
  const Str self = app().config.vars.lookup("PROJ_NAME");
  const int64_t mode = app().config.vars.getInt("N_BUILD_ON_NEWER_LIBS");
  const DepSetMap& map = mode >= 2 ? d.needsWithProviders : d.projectNeedsWithProviders;
  auto it = map.find(self);
  return it == map.end() ? StrSet{} : it->second;
}

// The newest project file (by WP_PROJ_DIR_YES) at or below DIR in the scan.
int64_t newestProjectFile(const ProjectState& p, const Str& dir, std::string_view projFiles) {
  int64_t newest = 0;
  for (auto it = p.scanAll.lower_bound(dir); it != p.scanAll.end() && it->first.starts_with(dir);
       ++it) {
    const Str name = pathBase(it->first);
    if (!name.empty() && wpMatch(name, projFiles))
      newest = std::max(newest, static_cast<int64_t>(it->second.targetMtime));
  }
  return newest;
}

// True when the state a sub-project saved (its lists and its exchange file,
// which tell what it needs) is older than one of its project files: the
// order of this run must come from the project files as they are now.
bool savedStateStale(const ProjectState& p, const Str& name, const Str& dir,
                     std::string_view projFiles) {
  const Str build = buildDirOf(name);
  if (!exists(pathJoin(build, "LS_ARCH"))) return true;
  // The exchange file orders the sub-projects: one that is missing or
  // damaged is made again by the sub-project, as if nothing were saved.
  Str text;
  if (!readStateFile(pathJoin(build, kDepsFileName), text, kMaxExchangeBytes)) return true;
  const int64_t saved = mtimeOf(pathJoin(pathJoin(build, "touch"), kStateSavedName));
  return saved <= 0 || newestProjectFile(p, dir, projFiles) >= saved;
}

// A new empty file in TEMP_DIR, created by this process alone (no name
// someone else put in a shared directory is written through); empty when
// none could be made, and the child's errors then go to ours directly.
Str newErrFile(const Str& tempDir) {
  Str path = pathJoin(tempDir.empty() ? Str("/tmp") : tempDir, "kilnworks-prepare-XXXXXX");
  UniqueFd fd(::mkostemp(path.data(), O_CLOEXEC));
  return fd.ok() ? path : Str();
}

// What the child instance preparing sub-project NAME in DIR wrote to FILE:
// under a line naming it when it FAILED (its errors say which file and line
// are wrong, where the parent knows only that it failed), as it is otherwise
// (a child the user's interrupt ended did not fail on its own).
void showChildErrors(const Str& name, const Str& dir, const Str& file, bool failed) {
  Str text;
  readTextFile(file, text);
  removePath(file);
  failed = failed && !interrupted();
  if (failed) {
    Str where = pathAbsolute(dir, currentDir());
    pathStripTrailing(where);
    logMsg(kError, "Errors of sub-project '%s' in '%s':", name.c_str(), where.c_str());
  }
  if (!text.empty() && !text.ends_with('\n')) text += '\n';
  logRaw(failed ? kError : kInfo, text);
}

}  // namespace

bool initSubProjects() {
  const ProjectState& p = app().project;
  // Said here, where it can be seen: the sub-projects are prepared quietly.
  if (!subProjectDirsAllowed(p)) return false;
  const Str projFiles = app().config.vars.lookup("WP_PROJ_DIR_YES");
  StrVec stale;
  for (const auto& [name, dir] : p.subProjects)
    if (savedStateStale(p, name, dir, projFiles)) stale.push_back(name);
  if (stale.empty() || app().opts.nonRecursive) return true;
  logTrace(letterOnly('d'), "init SP deps");
  bool ok = true;
  // Each child's standard error goes to a file of its own: the child is
  // quiet, and what it says matters only when it fails.
  std::map<Str, Str> errFiles;
  for (const Str& name : stale) {
    const Str errFile = newErrFile(app().driver.tempDir);
    if (!errFile.empty()) errFiles[name] = errFile;
    ok = startSubProjectJob(p, name, "--exit -q", errFile) && ok;
  }
  StrVec failed;
  ok = waitJobsWithReport("Rec SP", &failed) && ok;
  for (const auto& [name, file] : errFiles) {
    const bool childFailed = std::find(failed.begin(), failed.end(), name) != failed.end();
    showChildErrors(name, p.subProjects.at(name), file, childFailed);
  }
  return ok;
}

bool phaseFailed(const char* phase) {
  logMsg(kError, "%s", phase);
  return false;
}

bool runInSubProjects(const Str& args) {
  AppState& a = app();
  if (a.opts.nonRecursive) return true;
  bool ok = true;
  for (const auto& entry : a.project.subProjects)
    ok = startSubProjectJob(a.project, entry.first, args) && ok;
  return waitJobsWithReport("Rec SP") && ok;
}

bool scanSplitDeps() {
  AppState& a = app();
  const int64_t start = nowMonoNs();
  if (!scanProject(a.project) || !splitVariables(a.project)) return phaseFailed("scan split");
  if (!initSubProjects()) return phaseFailed("init SP");
  if (!initDeps(a.project)) return phaseFailed("init deps steps");
  gatherNewerLibs(a.project, namesDependedOn());
  a.driver.scanSplitNs = nowMonoNs() - start;
  if (a.driver.scanSplitNs != 0)
    logTrace(letterOnly('o'), "// el vars %s", durationText(0, a.driver.scanSplitNs, 6).c_str());
  return true;
}

bool saveToDisk(SaveMode mode) {
  ProjectState& p = app().project;
  if (mode == SaveMode::UnlessSaved && exists(pathJoin(p.paths.buildDir, "LS_ARCH"))) return true;
  for (const Str& dir : {p.paths.buildDir, p.paths.touchDir, p.paths.deployDir}) {
    if (makeDirs(dir)) continue;
    const int error = errno;
    logMsg(kError, "Cannot create the directory '%s': %s", dir.c_str(), errorText(error).c_str());
    return phaseFailed("init dirs");
  }
  if (!saveVars(p)) return phaseFailed("save vars");
  const int64_t t0 = nowMonoNs();
  const bool depsSaved = depsExport(p);
  depsState().elapsed[kDepsSave] = nowMonoNs() - t0;
  if (!depsSaved) return phaseFailed("save deps");
  if (!saveCacheInfo(p)) return phaseFailed("save cache done");
  // A parent compares its sub-projects' project files with this stamp.
  touch(pathJoin(p.paths.touchDir, kStateSavedName), p.runStartTime);
  return true;
}
