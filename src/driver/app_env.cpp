#include "driver/app_env.h"

#include <unistd.h>

#include "config/discovery.h"
#include "config/environment.h"
#include "driver/app_state.h"
#include "driver/version.h"
#include "fs/fs_query.h"
#include "log/logger.h"
#include "runtime/list.h"
#include "runtime/own_names.h"
#include "runtime/path_text.h"

namespace {

// The host name, read once per process.
Str hostName() {
  static const Str name = [] {
    char buf[64] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) return Str();
    return Str(buf);
  }();
  return name;
}

bool sameDir(const Str& a, const Str& b) {
  if (a.empty() || b.empty()) return false;
  Str na = a, nb = b;
  pathNormalise(na);
  pathNormalise(nb);
  pathStripTrailing(na);
  pathStripTrailing(nb);
  if (na == nb) return true;
  const auto ra = realPath(na), rb = realPath(nb);
  return ra && rb && *ra == *rb;
}

}  // namespace

bool setupAppEnv() {
  AppState& a = app();
  DriverState& d = a.driver;
  VarStore& vars = a.config.vars;
  vars.set("APP_EXE_NAME", d.exeName);
  vars.set("APP_EXE_VER", kVersion);

  d.generatorExe = envGet("KILNWORKS_EXE_GEN");
  if (d.generatorExe.empty()) d.generatorExe = d.exeName;
  d.ownNames.clear();
  for (const Str& n : {d.generatorExe, d.exeName, Str(kProductNames)}) listJoin(d.ownNames, n, '|');

  d.programVar = vars.lookup("KILNWORKS");
  if (d.programVar.empty()) d.programVar = d.exeName;
  logTrace('v', "env exe %s='%s'", "KILNWORKS", d.programVar.c_str());

  vars.set("APP_INAME", "kilnworks");
  d.osName = vars.lookup("OS_NAME");
  vars.set("OS_NAME", d.osName);
  vars.set("HOME", vars.lookup("_HOME_"));
  vars.set("USER", vars.lookup("_USER_"));
  d.tempDir = vars.lookup("_TMP_");
  vars.set("TMP", d.tempDir);
  d.hostName = hostName();
  vars.set("HOSTNAME", d.hostName);

  d.projectDir = currentDir();
  d.projDirName = pathBase(d.projectDir);
  vars.set("PROJ_DIR", d.projectDir);
  vars.set("PROJ_NAME", d.projDirName);

  if (sameDir(d.projectDir, vars.lookup("_HOME_"))) {
    logMsg(kError, "Refusing to run in HOME dir '%s'", d.projectDir.c_str());
    return false;
  }
  if (sameDir(d.projectDir, ownExeDir())) {
    logMsg(kError, "Refusing to run in bin dir '%s'", d.projectDir.c_str());
    return false;
  }
  d.topCwd = envGet("KILNWORKS_E_TOP_CWD");
  if (d.topLevel) {
    d.topCwd = currentDir();
    envSet("KILNWORKS_E_TOP_CWD", d.topCwd);
  }
  if (a.opts.initConfName.empty()) a.opts.initConfName = kDefaultProjConfName;
  return true;
}

void exportChildArgs() {
  AppState& a = app();
  const RunOptions& o = a.opts;
  Str args;
  for (const Str& part : {o.childOptionTexts, o.jobsOptionText, o.bgVariant})
    listJoin(args, part, ' ');
  if (o.verbosity < 0) listJoin(args, "-v", ' ');
  if (o.verbosity > 0) listJoin(args, "-q", ' ');
  a.driver.childArgs = args;
  VarStore& vars = a.config.vars;
  vars.setAndExport("KILNWORKS", a.driver.programVar);
  vars.setAndExport("KILNWORKS_ARGS", args);
  logTrace('v', "export %s='%s'", "KILNWORKS", a.driver.programVar.c_str());
  logTrace('v', "export %s='%s'", "KILNWORKS_ARGS", args.c_str());
}
