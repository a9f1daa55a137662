#include "driver/tree_lock.h"

#include <cerrno>
#include <cstring>

#include "driver/app_state.h"
#include "fs/fs_change.h"
#include "fs/fs_query.h"
#include "jobs/process.h"
#include "log/logger.h"
#include "project/work_dirs.h"
#include "runtime/path_text.h"

// Two runs on one tree would rewrite the objects and libraries the other is
// linking, and remove what the other is building. The lock lives as long as
// the run's state, so it is given up however the run ends; a run that dies is
// never mistaken for one still holding it, since the system drops the locks of
// a process that has ended.
bool lockTree() {
  AppState& a = app();
  if (!a.driver.topLevel) return true;
  const Str dir = buildBaseDir();
  const Str path = pathJoin(dir, kTreeLockName);
  if (!makeDirs(dir)) {
    logMsg(kError, "Cannot create the build base dir '%s' | cwd: %s", dir.c_str(),
           currentDir().c_str());
    return false;
  }
  pid_t holder = 0;
  switch (a.driver.treeLock.tryTake(path, holder)) {
    case FileLock::Outcome::kTaken:
      return true;
    case FileLock::Outcome::kBusy:
      break;
    case FileLock::Outcome::kFailed:
      logMsg(kError, "Cannot lock '%s': %s", path.c_str(), std::strerror(errno));
      return false;
  }
  if (holder > 0)
    logMsg(kInfo, "waiting for the kilnworks run with pid %lli on this tree",
           static_cast<long long>(holder));
  else
    logMsg(kInfo, "waiting for another kilnworks run on this tree");
  if (a.driver.treeLock.wait(interrupted)) return true;
  logMsg(kError, "Cannot lock '%s': %s", path.c_str(), std::strerror(errno));
  return false;
}
