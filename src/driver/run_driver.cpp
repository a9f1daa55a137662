#include "driver/run_driver.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "config/discovery.h"
#include "config/environment.h"
#include "driver/app_env.h"
#include "driver/app_state.h"
#include "driver/options.h"
#include "driver/process_init.h"
#include "driver/run_phases.h"
#include "fs/fs_query.h"
#include "goals/run_proof.h"
#include "goals/step_command.h"
#include "goals/step_run.h"
#include "jobs/process.h"
#include "jobs/runner_child.h"
#include "log/duration.h"
#include "log/logger.h"
#include "log/progress.h"
#include "runtime/clock.h"
#include "runtime/number.h"
#include "runtime/path_text.h"
#include "runtime/processors.h"
#include "runtime/text.h"

namespace {

// The grace an interrupt gives the children to end before their groups are
// killed: a runner child's own jobs go first, and each level of child
// instances ends what it started before its parent gives up on it.
constexpr int64_t kRunnerChildGraceNs = 50'000'000;
constexpr int64_t kGraceStepNs = 100'000'000;
constexpr int32_t kGraceLevels = 10;

int64_t interruptGraceNs(int32_t nestingLevel) {
  const int32_t levelsBelow = nestingLevel < kGraceLevels ? kGraceLevels - nestingLevel : 0;
  return kGraceStepNs * (1 + levelsBelow);
}

// After a failed run the configuration may clean up or report; their own
// outcome does not change the run's. A step the configuration never set
// (it may not even have been read) is not run, and after an interrupt
// nothing more runs.
void runFailureSteps() {
  if (interrupted()) return;
  const VarStore& vars = app().config.vars;
  if (vars.has("STEP_FAILURE")) runStep("STEP_FAILURE", app().project);
  if (app().driver.topLevel && vars.has("STEP_FAILURE_AT_TOP_PROJ"))
    runStep("STEP_FAILURE_AT_TOP_PROJ", app().project);
}

bool isRunnerChild(int argc, const char* const* argv) {
  if (argc < 2) return false;
  const std::string_view first = argv[1];
  return (first == "--jxbgf" && argc >= 3) || first == "--jxbgp";
}

// A background runner child serves its parent's job runner and ends with the
// job's exit code.
int runRunnerChildProcess(int argc, const char* const* argv) {
  DriverState& d = app().driver;
  d.runnerChild = true;
  keepWrittenLines(false);  // it writes no proof
  initNestingLevel();
  setInterruptGrace(kRunnerChildGraceNs, true);
  setRunnerChildMode();
  setName(d.exeName);
  initLogHeader();
  d.exitCode = runRunnerChild(argc, argv);
  return d.exitCode;
}

int32_t jobsMax(const RunOptions& o) {
  if (app().jobs.jobsMax >= 1) return app().jobs.jobsMax;
  return o.jobsCount >= 1 ? o.jobsCount : onlineProcessors();
}

Str statusSuffix(const RunOptions& o) {
  if (o.stop) return {};
  const Str variant = o.bgVariant.empty() ? "--bgt" : o.bgVariant;
  return " " + variant.substr(2) + "-jobs " + std::to_string(jobsMax(o)) + " |";
}

// The log name and header, then the arguments from the environment and from
// the command line. False when any of them (or the process set-up) failed.
bool readArguments(int argc, const char* const* argv) {
  DriverState& d = app().driver;
  initNestingLevel();
  setInterruptGrace(interruptGraceNs(d.nestingLevel), false);
  bool ok = setName(d.exeName);
  initLogHeader();
  for (const Str& step : d.initFailures) logMsg(kError, "Process init failed: %s", step.c_str());
  ok = d.initFailures.empty() && ok;

  const Str envArgs = envGet("KILNWORKS_ARGS");
  d.childArgs = envArgs;  // what a configuration's own KILNWORKS_ARGS is compared with
  if (!envArgs.empty()) {
    const Str recorded = app().opts.recordedCmdLine;
    ok = parseEnvArgs(envArgs) && ok;
    app().opts.recordedCmdLine = recorded;
    if (app().opts.verbosity < 0)
      logMsg(kDebug, "env args %s='%s'", "KILNWORKS_ARGS", envArgs.c_str());
  }
  return parseArgv(argc, argv) && ok;
}

constexpr size_t kMaxProofLogBytes = 1 << 20;

// What this run's skip decision read, for the parent's next run: written
// only once nothing can fail it any more.
void writeProof() {
  AppState& a = app();
  ProofKeyParts& parts = a.goals.startedWith;
  parts.program = ownExePath();
  parts.mainConfDir = a.config.vars.lookup("CONF_MAIN_DIR");
  // A run that wrote that much did more than skip: its proof could only
  // ever be doubted (it changed what it read), so none is written. Nor is
  // one when its configuration ran programs, which a skip would leave out.
  const Str lines = writtenLines();
  if (lines.size() > kMaxProofLogBytes || a.config.ranCommand) return;
  if (!writeProjectProof(a.project, parts, lines) && verboseOn())
    logMsg(kDebug, "No skip proof written in '%s'", a.project.paths.buildDir.c_str());
}

// Everything after the arguments: discovery, the phases and the last line.
bool runProject() {
  DriverState& d = app().driver;
  RunOptions& o = app().opts;
  // A top-level run finds its project upward; failing that there is no run
  // to end, so no last line either.
  if (d.topLevel && !o.initRequested && !o.stop) {
    bool changed = false;
    if (!locateProjectDir(changed)) return false;
    if (changed) o.changedDir = true;
  }
  if (o.changedDir) {
    o.changedDir = false;
    initLogHeader();
    logMsg(kDebug, "reset after chdir");
  }
  bool ok = true;
  if (!o.stop) {
    ok = setupAppEnv();
    if (ok) {
      const bool verboseTop = d.topLevel && o.verbosity < 0;
      if (verboseTop) logText(kDebug, d.levelHeader);
      ok = runPhases();
      if (!ok) runFailureSteps();
      if (ok && verboseTop) logJoin(kDebug, d.levelHeader, " .");
    }
  }
  const Str cwdSuffix = o.verbosity < 0 ? " | cwd: " + currentDir() : Str();
  if (app().jobs.buildFailed) logMsg(kError, "Build failed! See previous errors.");
  ok = finishRun(ok);
  if (ok && app().goals.proofWanted) writeProof();
  return printRunEnd(ok, d.topLevel ? kInfo : kDebug, d.topLevel ? kError : kDebug, statusSuffix(o),
                     cwdSuffix);
}

}  // namespace

namespace {

// However a run ends, by a return or by an exception, its status line is
// ended (its FIFO and directory in TMP removed) while its state is still
// there, and then the state that was current before is put back.
class RunScope {
 public:
  explicit RunScope(AppState* state) : previous_(installAppState(state)) {}
  ~RunScope() {
    endProgress();
    installAppState(previous_);
  }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;
  AppState* previous() const { return previous_; }

 private:
  AppState* previous_;
};

bool runMainUnguarded(int argc, const char* const* argv) {
  auto state = std::make_unique<AppState>();
  const RunScope scope(state.get());
  // How this instance was started, before anything changes it: what a parent
  // compares when it considers not starting it at all.
  ProofKeyParts& started = state->goals.startedWith;
  started.cwd = currentDir();
  for (int i = 1; i < argc; ++i) started.args.emplace_back(argv[i]);
  started.env = envAll();
  // A child instance keeps what it writes: should its run skip, the proof
  // carries the lines for the parent to write in its place.
  if (!envGet("KILNWORKS_E_LEVEL").empty()) keepWrittenLines(true);
  initProcess(argc > 0 ? argv[0] : nullptr);
  // Job lines meet the step command interpreter before the shell, in this
  // process and in runner children alike.
  state->jobs.interpreter = runStepCommand;

  if (isRunnerChild(argc, argv)) {
    const int code = runRunnerChildProcess(argc, argv);
    installAppState(scope.previous());
    state.reset();
    std::fflush(stdout);
    std::_Exit(code);
  }

  return readArguments(argc, argv) && runProject();
}

}  // namespace

bool runMain(int argc, const char* const* argv) {
  processStartWallNs();  // before any input is read: the run's reference time
  // Nothing is thrown on purpose; what the library may throw (out of memory)
  // ends the run as a failure rather than through terminate.
  try {
    return runMainUnguarded(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "!! internal error: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "!! internal error\n");
  }
  return false;
}

void initNestingLevel() {
  DriverState& d = app().driver;
  const Str inherited = envGet("KILNWORKS_E_LEVEL");
  d.topLevel = inherited.empty();
  int32_t level = parseInt32(inherited).value_or(0);
  if (d.runnerChild) --level;
  if (level < 0) level = 0;
  d.nestingLevel = level + 1;
  envSet("KILNWORKS_E_LEVEL", std::to_string(d.nestingLevel));
}

void initLogHeader() {
  DriverState& d = app().driver;
  d.projDirName = pathBase(currentDir());
  if (d.runnerChild) {
    d.logHeader = envGet("KILNWORKS_E_LOG_HDR");
  } else {
    d.logHeader = d.exeName;
    if (!d.topLevel) d.logHeader += " " + std::to_string(d.nestingLevel);
    d.logHeader += " | " + d.projDirName;
    envSet("KILNWORKS_E_LOG_HDR", d.logHeader);
  }
  setName(d.logHeader);

  if (d.topLevel) {
    d.levelPath = d.projDirName;
  } else {
    d.levelPath = envGet("KILNWORKS_E_LEVEL_PATH");
    if (!contains("/" + d.levelPath, "/" + d.projDirName)) {
      if (!d.levelPath.empty()) d.levelPath += "/";
      d.levelPath += d.projDirName;
    }
  }
  envSet("KILNWORKS_E_LEVEL_PATH", d.levelPath);

  int32_t n = d.nestingLevel - (d.runnerChild ? 1 : 0);
  if (n < 0) n = 0;
  d.levelHeader = Str(n > 1 ? static_cast<size_t>(n - 1) : 0, ' ') + "* " + d.levelPath;
  d.levelHeaderDashed = d.levelHeader + " -- ";
}

bool finishRun(bool ok) {
  DriverState& d = app().driver;
  // Whatever the commands made of it (runOk, a return-code mapping), an
  // interrupt means the run did not do what was asked.
  if (interrupted()) {
    logMsg(kError, "Interrupted by signal %i", interruptSignal());
    ok = false;
  }
  if (ok && !app().jobs.buildFailed && logCount(kError) == 0 && d.exitCode == 0) return true;
  if (d.exitCode == 0) d.exitCode = 2;
  return false;
}

bool printRunEnd(bool ok, int okLevel, int failLevel, std::string_view statusSuffix,
                 std::string_view cwdSuffix) {
  const int32_t code = app().driver.exitCode;
  const Str time = durationText(0, elapsedNs(), 3);
  const Str status(statusSuffix), cwd(cwdSuffix);
  if (ok) {
    logEmpty(okLevel);
    logMsg(okLevel, "Done | Time %s |%s ret_code: %i%s", time.c_str(), status.c_str(), code,
           cwd.c_str());
    return ok;
  }
  logEmpty(failLevel);
  const long long warnings = logCount(kWarning) + logCount(kError);
  if (warnings > 0)
    logMsg(failLevel, "Errors %lli | Time %s |%s error: %i%s", warnings, time.c_str(),
           status.c_str(), code, cwd.c_str());
  else
    logMsg(failLevel, "Done | Time %s |%s error: %i%s", time.c_str(), status.c_str(), code,
           cwd.c_str());
  return ok;
}
