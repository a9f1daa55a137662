#include "driver/project_phases.h"

#include "driver/app_state.h"
#include "log/duration.h"
#include "log/logger.h"
#include "project/fs/fs_change.h"
#include "project/fs/fs_query.h"
#include "project/save_vars.h"
#include "project/scan.h"
#include "project/var_split.h"
#include "runtime/clock.h"
#include "runtime/path_text.h"

bool scanSplitDeps() {
  AppState& a = app();
  const int64_t start = nowMonoNs();
  if (!scanProject() || !splitVariables()) {
    logMsg(kError, "scan split");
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
  return true;
}
