#include "goals/step_run.h"

#include "config/conf_commands.h"
#include "config/conf_line.h"
#include "config/config_state.h"
#include "fs/fs_change.h"
#include "fs/fs_query.h"
#include "goals/goals_state.h"
#include "goals/job_functions.h"
#include "goals/job_vars.h"
#include "goals/step_command.h"
#include "goals/step_functions.h"
#include "goals/step_text.h"
#include "jobs/command_lines.h"
#include "jobs/job_waits.h"
#include "log/logger.h"
#include "project/project_state.h"
#include "runtime/char_class.h"
#include "runtime/clock.h"
#include "runtime/list.h"
#include "runtime/path_text.h"
#include "runtime/text.h"

namespace {

constexpr std::string_view kConfCommands =
    "echo|export|varsDump|envVarsDump|envVarsClearExcept|cd|chdir|run|runOk|__cmd_error__";

Str stampTime(int64_t ns) {
  return timeText(ns, 'L', kDateTimeFormat, 3) + " " + timeText(ns, 'L', "%Z", 0);
}

// The length of a variable reference ($NAME or ${NAME}) at the start of
// TEXT, 0 when it starts with none; NAME receives the name.
size_t leadingReference(std::string_view text, Str& name) {
  if (text.size() < 2 || text[0] != '$') return 0;
  const bool braced = text[1] == '{';
  size_t i = braced ? 2 : 1;
  if (i >= text.size() || !isWord1(text[i])) return 0;
  const size_t start = i;
  while (i < text.size() && isWord(text[i])) ++i;
  name = Str(text.substr(start, i - start));
  if (!braced) return i;
  return i < text.size() && text[i] == '}' ? i + 1 : 0;
}

// A line that starts with a reference brings the lines of that variable's
// value in its place (expanded no further here).
StrVec commandLines(std::string_view text) {
  StrVec out;
  size_t pos = 0;
  Str line;
  while (nextLine(text, pos, line)) {
    const std::string_view t = trimBoth(line);
    if (t.empty()) continue;
    Str name;
    const size_t ref = leadingReference(t, name);
    if (ref == 0) {
      out.emplace_back(t);
      continue;
    }
    const Str value = configVars().lookup(name) + Str(t.substr(ref));
    size_t vpos = 0;
    Str vline;
    while (nextLine(value, vpos, vline)) {
      const std::string_view vt = trimBoth(vline);
      if (!vt.empty()) out.emplace_back(vt);
    }
  }
  return out;
}

// True when an unquoted '>' follows the command name.
bool hasRedirection(std::string_view line) {
  char quote = 0;
  for (char c : line) {
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return true;
    }
  }
  return false;
}

// True when LINE calls a step function, alone or as the value of an
// assignment. Such a line is handed over as written: the function expands
// its arguments one by one, so that no value can change how they split.
bool callsStepFunction(std::string_view line) {
  if (isStepFunctionCall(line)) return true;
  ConfLine parsed;
  parseConfLine(line, "v", parsed);
  if (parsed.kind != LineKind::Assignment) return false;
  const size_t opAt = line.find(parsed.op, parsed.indent.size() + parsed.name.size());
  return opAt != std::string_view::npos &&
         isStepFunctionCall(trimStart(line.substr(opAt + parsed.op.size())));
}

bool runStepLine(const Str& line, const ProjectState& project) {
  bool ignoreFailure = false;
  const Str raw(stripLinePrefixes(line, ignoreFailure));
  LineOutcome taken = LineOutcome::NotMine;
  if (callsStepFunction(raw)) {
    taken = dispatchStepLine(raw, project);
  } else {
    Str expandedLine = raw;
    expandVars(configVars(), expandedLine);
    taken = dispatchStepLine(expandedLine, project);
    // What goes to the interpreter or the shell takes the tree's paths as
    // quoted words, so that a directory name never splits or runs anything.
    if (taken == LineOutcome::NotMine && !goalsState().skipContext)
      taken = ranLine(runCommandLine(expandForShell(raw), runStepCommand).ok);
  }
  return taken != LineOutcome::Failed || ignoreFailure;
}

bool runStepCommands(const Str& step, const Str& text, const ProjectState& project) {
  for (const Str& line : commandLines(text)) {
    logTrace(letterOnly('x'), "... Step-Cmd: %s | cwd: %s", line.c_str(), currentDir().c_str());
    const bool ok = runStepLine(line, project);
    if (goalsState().skipContext) continue;
    if (!ok) {
      logMsg(kError, "Step %s exec error: '%s' | cwd: %s", step.c_str(), line.c_str(),
             currentDir().c_str());
      return false;
    }
    logTrace(letterOnly('x'), "    ret: %i | Step-Cmd: %s | cwd: %s", 1, line.c_str(),
             currentDir().c_str());
  }
  return true;
}

}  // namespace

LineOutcome dispatchStepLine(std::string_view line, const ProjectState& project) {
  ConfLine parsed;
  parseConfLine(line, "v", parsed);
  GoalsState& g = goalsState();
  Str result;
  if (parsed.kind == LineKind::Command && isStepFunctionCall(line))
    return ranLine(callStepFunction(line, project, result));
  if (g.skipContext) return LineOutcome::Done;
  if (parsed.kind == LineKind::Assignment) {
    // The value is taken as written after the operator, so that a
    // function's arguments keep their quotes and comments for it to read.
    const size_t opAt = line.find(parsed.op, parsed.indent.size() + parsed.name.size());
    std::string_view value = trimStart(line.substr(opAt + parsed.op.size()));
    Str assigned = parsed.value;
    if (isStepFunctionCall(value)) {
      if (!callStepFunction(value, project, assigned)) return LineOutcome::Failed;
    } else if (!parsed.complete) {
      logMsg(kError, "Parse(step) failed >%s<", Str(line).c_str());
      return LineOutcome::Failed;
    }
    Str errors;
    const bool ok = configVars().assignOp(parsed.name, parsed.op, assigned, errors);
    if (!errors.empty()) logText(kError, trimEnd(errors, "\n"));
    return ranLine(ok);
  }
  // An echo with a redirection is the interpreter's (or the shell's): the
  // configuration's echo would print the '>' and the file name instead.
  if (parsed.kind == LineKind::Command && parsed.name == "echo" && hasRedirection(line))
    return LineOutcome::NotMine;
  if (parsed.kind == LineKind::Command && inList(parsed.name, kConfCommands)) {
    Str errors;
    const bool ok = runConfCommand(parsed, configVars(), "step", errors);
    if (!errors.empty()) logText(kError, trimEnd(errors, "\n"));
    return ranLine(ok);
  }
  return LineOutcome::NotMine;
}

bool rescanAtStep(std::string_view step) {
  Str list = configVars().lookup(Str(kRescanAtStepVar));
  normaliseSeparators(list, "|\r\n \t");
  if (!inList(step, list)) return true;
  logTrace(letterOnly('s'), "Re-scan at Step: %s", Str(step).c_str());
  GoalsState& g = goalsState();
  const RunHooks& h = g.hooks;
  g.flagFiles.clear();  // the lists are saved anew
  if (h.scanSplitDeps && h.saveToDisk && h.scanSplitDeps() && h.saveToDisk(SaveMode::Always))
    return true;
  logMsg(kError, "Re-scan at Step: %s", Str(step).c_str());
  return false;
}

bool runStep(std::string_view stepName, const ProjectState& project) {
  GoalsState& g = goalsState();
  const Str step(stepName);
  g.flagFiles.clear();  // a step before this one may have written them
  const Str text = normaliseCommandText(configVars().lookup(step));
  const std::string_view u = trimBoth(text);
  if (u.starts_with("--")) {
    logTrace(letterOnly('s'), "Step disabled: %s", step.c_str());
    return true;
  }
  if (u.empty()) {
    logMsg(kError, "Empty step %s. Probably config error. Use '--' to disable it.", step.c_str());
    return false;
  }
  logTrace(letterOnly('s'), "Step: %s", step.c_str());
  const Str stamp = pathJoin(project.paths.touchDir, step);
  g.stepTime = mtimeOf(stamp);
  logTrace(letterOnly('s'), "Step time: %s", stampTime(g.stepTime).c_str());
  if (!setContextProj(project) || !rescanAtStep(step)) return false;
  if (step.starts_with("STEP_B_BUILD") || step.starts_with("STEP_C_CERTIFY")) {
    if (project.archs.empty()) return false;
    if (!setContextArch(project, project.mainArch)) return false;
  }
  const bool ok = runStepCommands(step, text, project);
  const bool waited = waitAllJobs("Step How");
  if (ok && waited) {
    g.stepTime = project.runStartTime;
    touchMakeDirs(stamp, g.stepTime);
    logTrace(letterOnly('s'), "Step done time: %s", stampTime(g.stepTime).c_str());
    return true;
  }
  logMsg(kError, "Step failed : %s", step.c_str());
  return false;
}
