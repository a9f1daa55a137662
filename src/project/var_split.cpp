#include "project/var_split.h"

#include "log/logger.h"
#include "project/arch.h"
#include "project/arch_vars.h"
#include "project/project_state.h"
#include "project/source_select.h"
#include "project/work_dirs.h"

bool splitVariables() {
  ProjectState& p = projectState();
  if (!selectProjectFiles()) return false;
  bool ok = initArchList();
  for (size_t i = 0; ok && i < p.archs.size(); ++i) ok = initArch(static_cast<int64_t>(i));
  if (!ok) return false;
  // A rescan splits again; what the lists gather starts afresh.
  p.depLibNames.clear();
  p.pullShlibs.clear();
  initDeploy();
  for (size_t i = 0; ok && i < p.archs.size(); ++i) ok = splitArchVars(static_cast<int64_t>(i));
  return ok && verifyArchs();
}
