// The evaluation pass: one ordered sweep over the store after all
// configuration files are read.
#include "config/var_store.h"
#include "log/logger.h"

namespace {

// Templates keep their references for later; the paths and names of the
// tree are facts, not configuration text, and a '$' in a directory's name
// is no reference.
bool keptVerbatim(std::string_view name) {
  for (std::string_view p :
       {"CMD_", "STEP_", "TXT_", "PATH_", "_CMD_", "_STEP_", "_TXT_", "_PATH_"})
    if (name.starts_with(p)) return true;
  for (std::string_view fact : {"PROJ_DIR", "PROJ_NAME", "PROJ_BIN_FILE", "PROJ_BUILD_DIR",
                                "PROJ_TOUCH_DIR", "PROJ_DEPLOY_DIR", "S_DEPLOY_DIR",
                                "CONF_MAIN_DIR", "CONF_TREE_DIR", "CWD", "KILNWORKS_E_TOP_CWD"})
    if (name == fact) return true;
  return false;
}

// The separators a value is normalised with, chosen by the variable's name.
std::string_view separatorsFor(std::string_view name) {
  if (name.find("_DIR_ADD") != std::string_view::npos) return "\n\r \t|";
  if (name.starts_with("WP_")) return "|\r\n \t";
  if (name.starts_with("LS_") || name == "DEFINES" || name == "INCLUDES") return "\n\r \t";
  return {};
}

}  // namespace

bool evalVars(VarStore& vars) {
  const bool dumpChanges = dumpWanted("eval");
  int changed = 0, visited = 0;
  // Walk by key so that variables stored by lookups during the pass (those
  // sorting after the current one) are visited too.
  auto it = vars.all().begin();
  while (it != vars.all().end()) {
    const Str name = it->first;
    const Str old = it->second;
    ++visited;
    if (!keptVerbatim(name)) {
      Str value = old;
      if (!expandVars(vars, value, separatorsFor(name))) return false;
      if (value != old) {
        ++changed;
        if (!vars.set(name, value)) return false;
        if (dumpChanges) {
          logEmpty(kInfo);
          logMsg(kInfo, "Var %s='%s'", ("-- " + name).c_str(), old.c_str());
          logMsg(kInfo, "Var %s='%s'", ("== " + name).c_str(), value.c_str());
        }
      }
    }
    it = vars.all().upper_bound(name);
  }
  logTraceEmpty('v');
  logTrace('v', "Eval vars: Changed %i / %i All", changed, visited);
  logTraceEmpty('v');
  return true;
}
