#include "goals/goals.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "cache/cache_info.h"
#include "config/config_state.h"
#include "deps/dep_maps.h"
#include "fs/fs_change.h"
#include "goals/compile_db.h"
#include "goals/goals_state.h"
#include "goals/run_outputs.h"
#include "goals/step_run.h"
#include "goals/sub_project_jobs.h"
#include "jobs/job_waits.h"
#include "log/logger.h"
#include "project/project_state.h"
#include "project/work_dirs.h"
#include "runtime/clock.h"
#include "runtime/list.h"
#include "runtime/number.h"
#include "runtime/path_text.h"
#include "runtime/text.h"

namespace {

// The goal scheduling is shown with -D g, not by -v alone.
constexpr TraceKey kGoalTrace = letterOnly('g');

// The goals whose steps compile.
constexpr std::string_view kCompilingGoals = "all|clean-all|reall|rebuild|distclean-all|SB|SC";

bool isTop() {
  return goalsState().isTop;
}

Str namesOf(const std::map<Str, Str>& map) {
  Str out;
  for (const auto& e : map) listJoin(out, e.first, ' ');
  return out;
}

bool truthy(const Str& v) {
  const std::string_view t = trimBoth(v);
  if (inListNoCase(t, "y|yes|true|on")) return true;
  return parseInteger(t).value_or(0) != 0;
}

void collectGoals() {
  GoalsState& g = goalsState();
  g.goals.clear();
  for (const Str& arg : g.goalArgs) {
    size_t pos = 0;
    Str item;
    while (nextItem(arg, pos, item)) g.goals.push_back(item);
  }
  if (g.goals.empty()) g.goals.push_back("all");
  if (isTop()) logTrace(kGoalTrace, "Goal list: %s", joinVec(g.goals, ' ').c_str());
}

// The pause a clean may need before a build starts (slow file systems).
void waitAfterClean() {
  const double secs = std::strtod(configVars().lookup("N_WAIT_SYNC_SEC").c_str(), nullptr);
  if (!isTop() || !(secs > 0) || !goalsState().cleanDone) return;
  if (verboseOn()) logMsg(kDebug, "Waiting between 'clean' and 'all' %.3f sec", secs);
  sleepAtLeastSec(secs);
}

// What "all" and "SB" do first: the sub-projects' and this project's state.
bool prepare(bool& saved) {
  waitAfterClean();
  const RunHooks& h = goalsState().hooks;
  if (h.initSubProjects && !h.initSubProjects()) {
    logMsg(kError, "init SP");
    return false;
  }
  saved = !h.saveToDisk || h.saveToDisk(SaveMode::UnlessSaved);
  return true;
}

bool runSteps(std::initializer_list<const char*> steps, const ProjectState& project) {
  for (const char* s : steps)
    if (!runStep(s, project)) return false;
  return true;
}

// A sub-project's run that did nothing but build: what its skip decision
// read can stand for its next run of the same build.
bool plainBuild() {
  const GoalsState& g = goalsState();
  return !isTop() && !g.nonRecursive && !g.cleanDone && g.goals.size() == 1 && g.goals[0] == "all";
}

bool goalAll(std::string_view goal, const GoalRun& run) {
  const ProjectState& p = run.project;
  GoalsState& g = goalsState();
  bool saved = true;
  if (!prepare(saved)) return false;
  if (!cacheMissed() && !g.cleanDone) {
    logMsg(kInfo, "Skip build steps. No new items. No reason to build again.");
    g.proofWanted = saved && plainBuild();
    return saved;
  }
  if (!saved) return false;
  if (isTop() && !runStep("STEP_A_ADAPT_AT_TOP_PROJ", p)) return false;
  if (!runStep("STEP_A_ADAPT", p) || !buildSubProjects(goal, run)) return false;
  if (!runSteps({"STEP_B_BUILD", "STEP_C_CERTIFY", "STEP_D_DEPLOY", "STEP_E_EXPORT"}, p))
    return false;
  if (isTop() && !runStep("STEP_E_EXPORT_AT_TOP_PROJ", p)) return false;
  // A run that left the sub-projects out did not build the project as a
  // whole: its stamp would let the next full run skip them.
  g.compileEntriesComplete = true;
  if (!g.nonRecursive || p.subProjects.empty()) {
    if (!recordRunOutputs(p)) return false;
    touchMakeDirs(p.paths.stepSuccessPath, p.runStartTime);
    g.proofWanted = plainBuild();
  }
  return true;
}

bool goalClean(std::string_view goal, bool dist, const GoalRun& run) {
  const ProjectPaths& paths = run.project.paths;
  GoalsState& g = goalsState();
  bool ok = buildSubProjects(goal, run);
  g.cleanDone = true;
  StrVec trees;
  if (dist) {
    trees = {paths.deployDir, paths.buildDir};
  } else {
    trees.push_back(paths.touchDir);
    // The objects of every compiler and build type, not only the current one's.
    for (const ArchRecord& rec : run.project.archs)
      trees.push_back(pathJoin(paths.buildDir, "obj_" + rec.name));
  }
  for (const Str& t : trees) {
    if (t.empty()) continue;
    // Whatever put a project there since the run began, its sources are not
    // the build's to remove.
    if (const std::optional<Str> file = projectFileBelow(t)) {
      logMsg(kError, "Not removing '%s': it holds the project file '%s'", t.c_str(), file->c_str());
      ok = false;
      continue;
    }
    if (!removeTree(t) && verboseOn()) logMsg(kDebug, "Dir not removed yet: %s", t.c_str());
  }
  return ok;
}

bool goalStep(std::string_view goal, const GoalRun& run) {
  const ProjectState& p = run.project;
  if (goal == "SA") {
    if (isTop() && !runStep("STEP_A_ADAPT_AT_TOP_PROJ", p)) return false;
    return runStep("STEP_A_ADAPT", p) && buildSubProjects(goal, run);
  }
  if (goal == "SB") {
    bool saved = true;
    if (!prepare(saved) || !saved) return false;
    return buildSubProjects(goal, run) && runStep("STEP_B_BUILD", p);
  }
  if (!buildSubProjects(goal, run)) return false;
  if (goal == "SC") return runStep("STEP_C_CERTIFY", p);
  if (goal == "SD") return runStep("STEP_D_DEPLOY", p);
  return runStep("STEP_E_EXPORT", p) && (!isTop() || runStep("STEP_E_EXPORT_AT_TOP_PROJ", p));
}

// The scheduler's view of what each sub-project still waits for.
void printGoalDeps(const char* title, const DepSetMap& d) {
  logTraceLines(kGoalTrace, title, printDeps(d));
}

// Crosses a finished sub-project off; false when it was not expected.
bool complete(const Str& name, std::string_view goal, std::map<Str, Str>& todo, DepSetMap& deps) {
  const bool found = todo.count(name) > 0;
  logTrace(kGoalTrace, "Goal << %s %s :: Sched %s", name.c_str(), Str(goal).c_str(),
           namesOf(todo).c_str());
  todo.erase(name);
  if (!found) return false;
  bool changed = deps.erase(name) > 0;
  for (auto it = deps.begin(); it != deps.end();) {
    changed = it->second.erase(name) > 0 || changed;
    it = it->second.empty() ? deps.erase(it) : std::next(it);
  }
  if (changed) printGoalDeps("Goal deps -- ", deps);
  return true;
}

}  // namespace

bool buildSubProjects(std::string_view goal, const GoalRun& run) {
  const ProjectState& p = run.project;
  if (goalsState().nonRecursive || p.subProjects.empty()) return true;
  DepSetMap deps;
  if (!inList(goal, "clean|distclean")) {
    deps = run.schedule;
    deps.erase(configVars().lookup("PROJ_NAME"));
    printGoalDeps("Goal deps", deps);
  }
  std::map<Str, Str> todo = p.subProjects;
  beginAwaitedJobs();
  StrSet scheduled;
  bool ok = true;
  while (!todo.empty() && ok) {
    StrVec ready;
    for (const auto& entry : todo) {
      auto d = deps.find(entry.first);
      if (d != deps.end() && !d->second.empty()) continue;
      if (scheduled.insert(entry.first).second) ready.push_back(entry.first);
    }
    StrVec skipped;
    for (const Str& name : ready) {
      logTrace(kGoalTrace, "Goal >> %s %s :: Sched %s", name.c_str(), Str(goal).c_str(),
               namesOf(todo).c_str());
      if (skipProvenSubProject(p, name, goal))
        skipped.push_back(name);
      else
        ok = startSubProjectJob(p, name, goal) && ok;
    }
    if (!ok) break;
    // Done already: those that wait for them may be ready now.
    for (const Str& name : skipped) complete(name, goal, todo, deps);
    if (!skipped.empty()) continue;
    // Sleeps until a sub-project build ends (or the hang report is due).
    const PoolProgress progress = awaitPoolProgress();
    for (const Str& name : progress.finished)
      if (!complete(name, goal, todo, deps)) {
        ok = false;
        break;
      }
    ok = ok && progress.ok;
    if (!progress.hung.empty())
      logMsg(kInfo, "Waiting for : %s | Schedule list : %s | Timeout %0.3f sec",
             progress.hung.c_str(), namesOf(todo).c_str(), progress.hangTimeoutSec);
    // Nothing running, nothing started or finished in this pass, and work
    // left: the schedule cannot go on.
    if (ok && progress.idle && ready.empty() && progress.finished.empty() && !todo.empty()) {
      logMsg(kError, "Sub-projects wait for each other: %s", namesOf(todo).c_str());
      ok = false;
    }
  }
  const bool waited = waitJobsWithReport("Build SP");
  logTrace(kGoalTrace, "Goal Build SP done");
  return ok && waited;
}

bool runGoal(std::string_view goal, const GoalRun& run) {
  GoalsState& g = goalsState();
  if (goal == "clean" && g.cleanIsDistclean) {
    if (isTop()) logTrace(kGoalTrace, "Goal 'clean' is 'distclean'");
    return runGoal("distclean", run);
  }
  if (isTop() && inList(goal, "all|clean|distclean")) {
    logEmpty(kInfo);
    logMsg(kInfo, "Now at Goal: %s", Str(goal).c_str());
  } else {
    logTraceEmpty(kGoalTrace);
    logTrace(kGoalTrace, "Now at Goal: %s", Str(goal).c_str());
  }
  if (goal == "all") return goalAll(goal, run);
  if (goal == "clean") return goalClean(goal, false, run);
  if (goal == "distclean") return goalClean(goal, true, run);
  if (inList(goal, "clean-all|reall|rebuild")) return runGoal("clean", run) && runGoal("all", run);
  if (goal == "distclean-all") return runGoal("distclean", run) && runGoal("all", run);
  if (inList(goal, "SA|SB|SC|SD|SE")) return goalStep(goal, run);
  logMsg(kError, "Unknown goal '%s'", Str(goal).c_str());
  return false;
}

bool runGoals(const ProjectState& project, const DepSetMap& schedule) {
  const GoalRun run{project, schedule};
  GoalsState& g = goalsState();
  collectGoals();
  g.cleanIsDistclean = truthy(configVars().lookup("N_GOAL_CLEAN_IS_DISTCLEAN"));
  bool ok = true, compiles = false;
  for (const Str& goal : g.goals) {
    compiles = compiles || inList(goal, kCompilingGoals);
    if (!runGoal(goal, run)) {
      logMsg(kError, "Failed Goal '%s'", goal.c_str());
      ok = false;
      break;
    }
  }
  // Also after a failure: what did compile is worth having in an editor.
  if (compiles && !writeCompileCommands(project, isTop(), g.compileEntriesComplete)) ok = false;
  return ok;
}
