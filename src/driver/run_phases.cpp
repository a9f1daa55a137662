#include "driver/run_phases.h"

#include <unistd.h>

#include <cstdio>

#include "cache/cache_info.h"
#include "config/discovery.h"
#include "config/environment.h"
#include "config/restore_links.h"
#include "config/setting_check.h"
#include "config/var_dump.h"
#include "config/var_store.h"
#include "deps/dep_maps.h"
#include "driver/app_env.h"
#include "driver/app_state.h"
#include "driver/options.h"
#include "driver/project_phases.h"
#include "driver/run_driver.h"
#include "driver/tree_lock.h"
#include "fs/fs_change.h"
#include "fs/fs_query.h"
#include "generators/make_files.h"
#include "goals/build_trace.h"
#include "goals/compile_db.h"
#include "goals/goals.h"
#include "goals/run_proof.h"
#include "goals/step_run.h"
#include "jobs/job_waits.h"
#include "log/logger.h"
#include "log/progress.h"
#include "project/bin_type.h"
#include "project/init_tree.h"
#include "project/rebuild.h"
#include "project/work_dirs.h"
#include "runtime/clock.h"
#include "runtime/list.h"
#include "runtime/path_text.h"

namespace {

// The variables the driver sets before any configuration is read.
bool readOnlyUnchanged() {
  AppState& a = app();
  const std::pair<const char*, Str> fixed[] = {{"PROJ_NAME", a.driver.projDirName},
                                               {"PROJ_DIR", a.driver.projectDir},
                                               {"APP_INAME", "kilnworks"}};
  for (const auto& [name, want] : fixed) {
    const Str now = a.config.vars.lookup(name);
    if (now == want) continue;
    logMsg(kError, "Var %s shall not be changed!", name);
    logMsg(kError, "    Was %s='%s'", name, want.c_str());
    logMsg(kError, "    Now %s='%s'", name, now.c_str());
    return false;
  }
  return true;
}

// KILNWORKS or KILNWORKS_ARGS set by the configuration take effect now.
bool takeNewProgramSettings() {
  AppState& a = app();
  VarStore& vars = a.config.vars;
  const Str program = vars.lookup("KILNWORKS");
  if (!program.empty() && program != a.driver.programVar) {
    a.driver.programVar = program;
    logTrace('c', "New conf value %s='%s'", "KILNWORKS", program.c_str());
  }
  const Str args = vars.lookup("KILNWORKS_ARGS");
  if (args == a.driver.childArgs) return true;
  a.driver.childArgs = args;
  logTrace('c', "New conf value %s='%s'", "KILNWORKS_ARGS", args.c_str());
  const bool ok = parseEnvArgs(args);
  if (a.opts.changedDir) {
    a.opts.changedDir = false;
    initLogHeader();
    logMsg(ok ? kDebug : kError, "reset after chdir");
  }
  return ok;
}

// The status line: the top of a tree draws it on a terminal, unless quiet,
// and names its FIFO to the child instances, which report their jobs
// there; a top that draws none hides any FIFO it inherited from them.
bool setUpProgress(bool terminal) {
  AppState& a = app();
  setProgressProject(a.driver.projDirName);
  if (!a.driver.topLevel) {
    const Str fifo = envGet(kStatusFifoVar);
    if (!fifo.empty()) feedProgress(fifo, terminal);
    return true;
  }
  Str fifo;
  if (terminal && a.opts.verbosity <= 0) fifo = startProgressDisplay(a.driver.tempDir);
  return envSet(kStatusFifoVar, fifo);
}

// The runners from the options: the background variant ("--bgt" unless
// given), the jobs count and the waits.
bool setUpJobs() {
  AppState& a = app();
  RunOptions& o = a.opts;
  if (o.bgVariant.empty()) o.bgVariant = "--bgt";
  o.jobsType = o.bgVariant.back();
  JobsSetup setup;
  setup.bgVariant = o.bgVariant;
  setup.jobsCount = o.jobsCount;
  setup.waitBeforeMs = o.waitBeforeMs;
  setup.waitEachMs = o.waitEachMs;
  setup.waitEachHangMs = o.waitEachHangMs;
  setup.hangTimeout = a.config.vars.lookup("N_JOBS_HANG_TIMEOUT_SEC");
  setup.exeName = a.driver.exeName;
  setup.tempDir = a.driver.tempDir;
  setup.topLevel = a.driver.topLevel;
  setup.makeflags = envGet("MAKEFLAGS");
  setup.tokensDir = envGet(kTokensDirVar);
  setup.remoteJobs = launcherHostSlots(a.config.vars.lookup("S_LAUNCHER"));
  if (!initJobs(setup)) return false;
  // Every job but a child instance writes into a file of its own, logged in
  // one piece when it ends; a compiler then no longer sees the terminal,
  // so the commands get the colour flags where the log goes to one.
  a.jobs.pool->setCaptureDir(setup.tempDir.empty() ? "/tmp" : setup.tempDir);
  a.jobs.backend->setCaptureDir(setup.tempDir.empty() ? "/tmp" : setup.tempDir);
  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  a.goals.terminalColours = terminal;
  bool ok = setUpProgress(terminal);
  // The children share this process's job budget.
  const JobsChildEnv child = jobsChildEnv();
  if (!child.makeflags.empty()) ok = envSet("MAKEFLAGS", child.makeflags);
  if (!child.tokensDir.empty()) ok = envSet(kTokensDirVar, child.tokensDir) && ok;
  if (!ok) logMsg(kError, "Cannot export the job budget to the children");
  return ok;
}

bool readConfiguration() {
  AppState& a = app();
  LoadRequest request;
  request.initRequested = a.opts.initRequested;
  request.initConfName = a.opts.initConfName;
  request.topLevel = a.driver.topLevel;
  return loadConfiguration(request, a.driver.projectDir) && settleProjBinType(a.project);
}

// What the wrapper files are made from. Built on every run, so that their
// setting is read (and so known to the check of settings) whether or not
// this run writes any.
GenRequest genRequest() {
  AppState& a = app();
  GenRequest request;
  request.generators = a.opts.generators;
  request.generatorExe = a.driver.generatorExe;
  request.ownNames = a.driver.ownNames;
  request.backupExtension = a.config.vars.lookup("S_BACKUP_EXTENSION");
  request.projectDir = a.project.paths.projectDir;
  return request;
}

// The wrapper files: in every sub-project first, then here.
bool generate(const GenRequest& request) {
  AppState& a = app();
  const Str args = joinVec(request.generators, ' ');
  const bool subs = runInSubProjects(args);
  if (verboseOn()) logJoin(kDebug, a.driver.levelHeaderDashed, "Gen Here: " + args);
  return generateHere(request) && subs;
}

// After a cache miss no goal may see the previous success.
void forgetSuccess() {
  ProjectState& p = app().project;
  removePath(p.paths.stepSuccessPath);
  p.refTime = 0;
  forgetMtime(p, p.paths.stepSuccessPath);
}

// A parent writes what a skipped child would have written: not when the
// options ask the child for more than its usual lines (traces, decisions,
// dumps, a build trace) or change how it runs its commands.
bool proofMayStandForChildren(const RunOptions& o) {
  if (o.trace || o.systemCalls || o.verbosity < 0 || !o.generators.empty() || o.initRequested)
    return false;
  // Only the scheduler's own trace, which the parent writes itself.
  for (const Str& word : o.debugWords)
    if (!inList(word, "goals|-g|g")) return false;
  return true;
}

void printLine(const Str& text) {
  std::fputs(text.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

bool runPhases() {
  AppState& a = app();
  RunHooks& hooks = a.goals.hooks;
  hooks.initSubProjects = initSubProjects;
  hooks.saveToDisk = saveToDisk;
  hooks.scanSplitDeps = scanSplitDeps;
  const ConfPaths& paths = a.config.paths;
  if (!readConfiguration()) return false;
  dumpVars(a.config.vars, "conf");
  if (!readOnlyUnchanged()) return false;
  applyRestoreLinksEverywhere(a.driver.projectDir, a.driver.topLevel);
  if (a.opts.verbosity < 0) {
    logMsg(kDebug, "Used main conf dir: %s", paths.mainConfDir.c_str());
    logMsg(kDebug, "Used proj conf: %s", paths.projConfPath.c_str());
    logMsg(kDebug, "Using proj dir: %s", a.driver.projectDir.c_str());
  }
  if (!changeDir(a.driver.projectDir)) {
    logMsg(kError, "Cannot chdir to: %s | cwd: %s", a.driver.projectDir.c_str(),
           currentDir().c_str());
    return false;
  }
  if (!evalVars(a.config.vars) || !setWorkDirs(a.project) || !takeNewProgramSettings())
    return false;
  // Whatever this run does, the proof of the last one no longer holds.
  if (!a.opts.ideInfo) removeProjectProof(a.project.paths);
  // Asking for the directories changes nothing: it need not wait for a run.
  if ((!a.opts.ideInfo && !lockTree()) || !makeWorkDirs(a.project, a.driver.tempDir)) return false;
  if (a.driver.topLevel) exportChildArgs();
  if (!setUpJobs()) return false;
  if (a.opts.trace) startBuildTrace();

  if (a.driver.topLevel) {
    logTrace('v', "PROJ_BUILD_DIR  = '%s'", a.project.paths.buildDir.c_str());
    logTrace('v', "PROJ_DEPLOY_DIR = '%s'", a.project.paths.deployDir.c_str());
  }
  dumpVars(a.config.vars, "eval");
  if (a.opts.ideInfo) {
    printLine("Proj Build Dir  @ " + a.project.paths.buildDir);
    printLine("Proj Deploy Dir @ " + a.project.paths.deployDir);
    printLine("Proj Compile DB @ " + pathJoin(a.project.paths.buildDir, kCompileCommandsName));
    if (a.opts.verbosity < 0) printLine("Main Config Dir @ " + paths.mainConfDir);
    return true;
  }
  // The project files of a tree another tool builds, before the scan looks
  // for sub-projects.
  // Each phase below names itself after the failure's own message, so that
  // a log shows which part of the run stopped.
  if (a.opts.initRequested && !initProjectTree(a.project, a.opts.initConfName))
    return phaseFailed("init");
  loadCacheInfo(a.project);
  if (!scanSplitDeps()) return phaseFailed("scan split deps");
  if (a.opts.printDeps) printAllDeps();
  const GenRequest gen = genRequest();
  if (!a.opts.generators.empty() && !generate(gen)) return phaseFailed("gen");
  composeCacheInfo(a.project);
  compareCacheInfo();
  decideRebuild(a.project, cacheMissed(), a.config.used.files, a.config.used.newestMtime,
                [](std::string_view prefix, std::string_view detail) {
                  if (detail.empty())
                    addCacheMiss(prefix);
                  else
                    addCacheMiss2(prefix, detail);
                });
  if (!saveToDisk(SaveMode::Always)) return phaseFailed("save 2 disk");
  if (a.opts.initRequested && !runInSubProjects(a.opts.initOptionText)) return phaseFailed("init");
  if (a.opts.exitEarly) return true;
  if (!setPathVars()) return phaseFailed("set path vars");
  if (!reportCache(a.driver.levelHeaderDashed)) forgetSuccess();
  a.goals.childSkipAllowed = proofMayStandForChildren(a.opts);
  a.goals.startedWith.host = a.driver.hostName;
  bool done = runGoals(a.project, a.deps.schedule);
  // Last, when the steps that ran have read what they need; what only a
  // step reads is known also when this run skipped the steps.
  warnUnknownSettings(a.config.vars, a.config.assigned, {Str(kRescanAtStepVar)});
  if (a.opts.trace && !writeBuildTrace(a.project, a.driver.topLevel, nowMonoNs() - elapsedNs()))
    done = false;
  return done;
}
