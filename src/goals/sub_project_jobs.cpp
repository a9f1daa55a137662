#include "goals/sub_project_jobs.h"

#include "config/config_state.h"
#include "config/environment.h"
#include "fs/fs_query.h"
#include "goals/goals_state.h"
#include "jobs/job_waits.h"
#include "log/logger.h"
#include "project/project_state.h"
#include "project/work_dirs.h"
#include "runtime/text.h"

namespace {

// A directory whose name starts with '-' must not be read as an option.
Str childDirArg(std::string_view dir) {
  return dir.starts_with("-") ? "./" + Str(dir) : Str(dir);
}

}  // namespace

Str childInstanceCommand(std::string_view dir, std::string_view args) {
  const Str self = ownExePath();
  const Str where = childDirArg(dir);
  Str cmd = shellWord(self.empty() ? Str("kilnworks") : self) + " -C " + shellWord(where);
  if (!args.empty()) cmd += " " + Str(args);
  return cmd;
}

bool startSubProjectJob(const ProjectState& project, std::string_view name, std::string_view goal,
                        std::string_view errFile) {
  if (name.empty()) {
    logMsg(kError, "Run for empty sub-proj");
    return false;
  }
  const auto& subs = project.subProjects;
  auto it = subs.find(Str(name));
  const Str dir = it == subs.end() ? Str() : it->second;
  if (goalsState().nonRecursive) return true;
  if (dir.empty()) {
    logMsg(kError, "Run for empty sub-dir");
    return false;
  }
  const Str cmd = childInstanceCommand(dir, goal);
  logTrace(letterOnly('j'), "Job %s :: cmd > %s <", Str(name).c_str(), cmd.c_str());
  JobRecord rec;
  // exec: the job's process is the child instance itself, so that an
  // interrupt waits for it to end what it started.
  rec.command = "exec " + cmd;
  if (!errFile.empty()) rec.command += " 2>>" + shellWord(errFile);
  rec.name = Str(name);
  // A child instance logs its jobs' blocks itself, as they end.
  rec.ownOutput = true;
  return submitAwaitedJob(std::move(rec));
}

bool skipProvenSubProject(const ProjectState& project, std::string_view name,
                          std::string_view goal) {
  const GoalsState& g = goalsState();
  if (goal != "all" || !g.childSkipAllowed || g.cleanDone || g.nonRecursive) return false;
  const auto& subs = project.subProjects;
  auto it = subs.find(Str(name));
  if (it == subs.end() || it->second.empty()) return false;
  // What the child would be started with: from here, with these arguments,
  // in this environment.
  ProofKeyParts parts = g.startedWith;
  parts.cwd = currentDir();
  parts.args = {"-C", childDirArg(it->second), Str(goal)};
  parts.env = envAll();
  parts.program = ownExePath();
  parts.mainConfDir = configVars().lookup("CONF_MAIN_DIR");
  Str log;
  const Str doubt = projectProofDoubt(buildDirOf(name), proofKey(parts), log);
  if (!doubt.empty()) {
    logTrace(letterOnly('g'), "Goal == %s started: %s", Str(name).c_str(), doubt.c_str());
    return false;
  }
  logTrace(letterOnly('g'), "Goal == %s skipped: proven up to date", Str(name).c_str());
  // As the child wrote it: only -q hides an error line, and under it the
  // child wrote nothing else either.
  logRaw(kError, log);
  return true;
}
