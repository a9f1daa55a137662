#include "project/var_split.h"

#include "log/logger.h"
#include "project/arch.h"
#include "project/arch_vars.h"
#include "project/project_state.h"
#include "project/source_select.h"
#include "project/work_dirs.h"

bool splitVariables(ProjectState& p) {
  if (!selectProjectFiles(p)) return false;
  bool ok = initArchList(p);
  for (size_t i = 0; ok && i < p.archs.size(); ++i) ok = initArch(p, static_cast<int64_t>(i));
  if (!ok) return false;
  // A rescan splits again; what the lists gather starts afresh.
  p.depLibNames.clear();
  p.pullShlibs.clear();
  initDeploy(p);
  for (size_t i = 0; ok && i < p.archs.size(); ++i) ok = splitArchVars(p, static_cast<int64_t>(i));
  return ok && verifyArchs(p);
}
