#include "driver/project_phases.h"

#include "cache/cache_info.h"
#include "deps/dep_exchange.h"
#include "deps/dep_maps.h"
#include "driver/app_state.h"
#include "fs/fs_change.h"
#include "fs/fs_query.h"
#include "goals/sub_project_jobs.h"
#include "jobs/job_waits.h"
#include "log/duration.h"
#include "log/logger.h"
#include "project/rebuild.h"
#include "project/save_vars.h"
#include "project/scan.h"
#include "project/state_file.h"
#include "project/var_split.h"
#include "project/work_dirs.h"
#include "runtime/clock.h"
#include "runtime/path_text.h"

namespace {

// The names whose newer files make this project rebuild: its own tree's
// (NS2) with N_BUILD_ON_NEWER_LIBS at 1, every needed one (NR2) from 2 on.
StrSet namesDependedOn() {
  const DepsState& d = depsState();
  const Str self = app().config.vars.lookup("PROJ_NAME");
  const int64_t mode = app().config.vars.getInt("N_BUILD_ON_NEWER_LIBS");
  const DepSetMap& map = mode >= 2 ? d.NR2 : d.NS2;
  auto it = map.find(self);
  return it == map.end() ? StrSet{} : it->second;
}

}  // namespace

bool initSubProjects() {
  const ProjectState& p = app().project;
  // Said here, where it can be seen: the sub-projects are prepared quietly.
  if (!subProjectDirsAllowed()) return false;
  bool allSaved = true;
  for (const auto& entry : p.subProjects) {
    const Str dir = buildDirOf(entry.first);
    // The exchange file orders the sub-projects: one that is missing or
    // damaged is made again by the sub-project, as if nothing were saved.
    Str text;
    allSaved = allSaved && exists(pathJoin(dir, "LS_ARCH")) &&
               readStateFile(pathJoin(dir, kDepsFileName), text, kMaxExchangeBytes);
  }
  if (allSaved) return true;
  if (debugLetterOn('d')) logMsg(traceLevel(), "init SP deps");
  return runInSubProjects("--exit -q");
}

bool runInSubProjects(const Str& args) {
  AppState& a = app();
  if (a.opts.nonRecursive) return true;
  bool ok = true;
  for (const auto& entry : a.project.subProjects) ok = startSubProjectJob(entry.first, args) && ok;
  return waitJobsWithReport("Rec SP") && ok;
}

bool scanSplitDeps() {
  AppState& a = app();
  const int64_t start = nowMonoNs();
  if (!scanProject() || !splitVariables()) {
    logMsg(kError, "scan split");
    return false;
  }
  if (!initSubProjects()) {
    logMsg(kError, "init SP");
    return false;
  }
  if (!initDeps()) {
    logMsg(kError, "init deps steps");
    return false;
  }
  if (!gatherNewerLibs(namesDependedOn())) {
    logMsg(kError, "deps newer libs");
    return false;
  }
  a.driver.scanSplitNs = nowMonoNs() - start;
  if (a.driver.scanSplitNs != 0 && debugLetterOn('o'))
    logMsg(traceLevel(), "// el vars %s", durationText(0, a.driver.scanSplitNs, 6).c_str());
  return true;
}

bool saveToDisk(char mode) {
  const ProjectState& p = app().project;
  if (mode == 'B' && exists(pathJoin(p.buildDir, "LS_ARCH"))) return true;
  if (!makeDirs(p.buildDir) || !makeDirs(p.touchDir) || !makeDirs(p.deployDir)) {
    logMsg(kError, "init dirs");
    return false;
  }
  if (!saveVars()) {
    logMsg(kError, "save vars");
    return false;
  }
  const int64_t t0 = nowMonoNs();
  const bool depsSaved = depsExport();
  depsState().elapsed[kDepsSave] = nowMonoNs() - t0;
  if (!depsSaved) {
    logMsg(kError, "save deps");
    return false;
  }
  if (!saveCacheInfo()) {
    logMsg(kError, "save cache done");
    return false;
  }
  return true;
}
