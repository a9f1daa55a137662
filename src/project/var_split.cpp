#include "project/var_split.h"

#include "log/logger.h"
#include "project/arch.h"
#include "project/arch_vars.h"
#include "project/project_state.h"
#include "project/source_select.h"
#include "project/work_dirs.h"

namespace {

// Each stage that fails names itself after the failure's own message.
bool stageFailed(const char* stage) {
  logMsg(kError, "%s", stage);
  return false;
}

}  // namespace

bool splitVariables(ProjectState& p) {
  if (!selectProjectFiles(p)) return stageFailed("vars ide");
  bool ok = initArchList(p);
  for (size_t i = 0; ok && i < p.archs.size(); ++i) ok = initArch(p, static_cast<int64_t>(i));
  if (!ok) return stageFailed("vars split");
  // A rescan splits again; what the lists gather starts afresh.
  p.depLibNames.clear();
  p.pullShlibs.clear();
  initDeploy(p);
  for (size_t i = 0; ok && i < p.archs.size(); ++i) ok = splitArchVars(p, static_cast<int64_t>(i));
  if (!ok) return stageFailed("vars per arch");
  if (!verifyArchs(p)) return stageFailed("vars verify alloc ref idx");
  return true;
}
