#include "goals/job_functions.h"

#include "config/config_state.h"
#include "fs/file_status.h"
#include "fs/fs_change.h"
#include "fs/fs_query.h"
#include "fs/fs_write.h"
#include "goals/command_log.h"
#include "goals/command_words.h"
#include "goals/compile_db.h"
#include "goals/goals_state.h"
#include "goals/job_vars.h"
#include "goals/run_outputs.h"
#include "goals/step_text.h"
#include "jobs/job_waits.h"
#include "log/logger.h"
#include "project/arch.h"
#include "project/bin_type.h"
#include "project/project_state.h"
#include "project/work_dirs.h"
#include "runtime/clock.h"
#include "runtime/list.h"
#include "runtime/path_text.h"
#include "runtime/text.h"
#include "runtime/text_file.h"

namespace {

// What each job decided is step detail: shown with -D s, not by -v alone.
constexpr TraceKey kStepTrace = letterOnly('s');

StrVec lineItems(std::string_view text) {
  return splitItems(text, "\r\n");
}

Str absoluteOf(const Str& path, const ProjectState& project) {
  return pathAbsolute(path, project.paths.projectDir);
}

Str nameWithoutAnyExt(const Str& file) {
  const size_t dot = file.find('.');
  return dot == Str::npos ? file : file.substr(0, dot);
}

// A command line past this size cannot be started: the kernel takes at most
// 128 KiB in one argument, and the whole line is the argument of "sh -c".
constexpr size_t kMaxCommandBytes = 100 * 1024;

// The command of the job that makes OUT from INPUTS. A list of objects too
// long for one command line goes into a response file beside OUT, which the
// command then names instead ("@file", read by compilers, linkers and ar).
bool jobCommand(const Str& tmpl, JobVars& vars, const Str& out, Str& command) {
  command = expandForShell(tmpl, vars);
  if (command.size() <= kMaxCommandBytes) return true;
  const StrVec& objects = vars["IN_OBJECTS"];
  if (objects.size() > 1) {
    Str list;
    for (const Str& o : objects) list += responseFileWord(o) + "\n";
    const Str rsp = out + ".objects";
    if (!writeIfChanged(rsp, list)) {
      logMsg(kError, "Cannot write the object list '%s' | cwd: %s", rsp.c_str(),
             currentDir().c_str());
      return false;
    }
    vars["IN_OBJECTS"] = vars["IN_PATH"] = {"@" + rsp};
    command = expandForShell(tmpl, vars);
  }
  // Still too long: the job's start reports the system's reason for it.
  return true;
}

// The command a job runs: the one the checks saw, or where the log goes to
// a terminal, TMPL expanded once more with the colour flags, which no check
// sees (a build in a terminal and one in an editor's pipe make the same
// files, and neither makes the other's out of date).
Str commandToRun(const Str& tmpl, const JobVars& vars, const Str& command) {
  if (!goalsState().terminalColours || configVars().lookup(Str(kColourFlagsVar)).empty())
    return command;
  return expandForShell(tmpl, vars, true);
}

// Queues the command job that makes OUT by running COMMAND; the command the
// checks saw (SIGNATURE) is recorded once it succeeds.
bool submitCommand(const Str& command, const Str& signature, const Str& name, const Str& out) {
  JobRecord rec;
  rec.text = command;
  rec.name = name;
  rec.output = out;
  rec.signature = signature;
  // A compile may run on a launcher's hosts (distcc); links and test
  // programs stay within the local budget.
  rec.remote = name == "Compile";
  dropCommandRecord(out);
  return submitCommandJob(std::move(rec));
}

// The library files a link takes: those of the needed libraries in their
// deploy directories, and any archive or shared object the command names
// other than OUT, the file it makes ("ar rcs lib.a" names its own output).
StrVec linkedLibraries(const Str& command, const Str& out, const ProjectState& project) {
  StrVec libs;
  for (const ArchRecord& rec : project.archs) {
    if (rec.name != goalsState().contextArch) continue;
    for (const Str& lib : rec.needLibs)
      for (const BinType type : {BinType::StLib, BinType::ShLib})
        libs.push_back(
            pathJoin(deployDirOf(project, lib, DeployKind::Lib), binFileName(lib, type)));
  }
  // Any archive or shared object the command names, wherever the shell
  // syntax around it ends ("lib.a", 'x/lib.so';, $(echo x.a)).
  const Str self = absoluteOf(out, project);
  for (const ShellWord& w : shellWords(command)) {
    size_t pos = 0;
    Str word;
    while (nextItem(w.text, pos, word, "<>`"))
      if ((word.ends_with(".a") || word.ends_with(".so")) && absoluteOf(word, project) != self)
        libs.push_back(word);
  }
  return libs;
}

bool needsArchContext(const char* what, bool needBinType) {
  const GoalsState& g = goalsState();
  if (g.contextArch.empty() || g.contextDir.empty()) {
    logMsg(kError, "%s needs Arch context.", what);
    return false;
  }
  if (needBinType && !g.contextBinType) {
    logMsg(kError, "%s needs BinType in Arch context.", what);
    return false;
  }
  return true;
}

// Checks what every job function needs. False on an error (logged); READY
// is false when there are no items, which is no error and no work.
bool jobArgsReady(const char* what, bool needBinType, const Str& cmd, const Str& items,
                  bool& ready) {
  if (!needsArchContext(what, needBinType)) return false;
  ready = !trimBoth(items).empty();
  if (ready && trimBoth(cmd).empty()) {
    logMsg(kError, "Empty command-list");
    return false;
  }
  return true;
}

// The decision for one output and its reason, as -D o shows them.
void explain(const Str& out, const UpToDate& d) {
  if (d.dirty)
    logTrace('o', "Rebuild %s: %s", out.c_str(), d.reason.c_str());
  else
    logTrace('o', "Up to date %s", out.c_str());
}

Str templateOf(const Str& cmd, const char* title) {
  const Str t = normaliseCommandText(cmd);
  logTraceLines(kStepTrace, title, t);
  configVars().set("ARCH_NAME", goalsState().contextArch);
  return t;
}

}  // namespace

bool waitCommandJobs(std::string_view label) {
  const bool ok = waitBackendLabelled(label);
  recordFinishedCommands();
  return ok;
}

bool waitAllJobs(std::string_view label) {
  const bool ok = waitAllJobsLabelled(label);
  recordFinishedCommands();
  return ok;
}

bool fnJobsCompile(CallArgs& args, Str& result) {
  const Str cmd = args.next(), sources = args.next();
  const bool extraOk = args.noExtra();
  bool ready = false;
  if (!jobArgsReady("Compile", false, cmd, sources, ready)) return false;
  if (!ready) return extraOk;
  const Str tmpl = templateOf(cmd, "Compile How:");
  const GoalsState& g = goalsState();
  const ProjectState& project = args.project();
  bool ok = extraOk;
  JobVars vars;
  OutputChecks checks(project);
  for (const Str& s : lineItems(sources)) {
    const Str src = absoluteOf(s, project);
    const Str obj = objectPathOf(project, g.contextDir, src);
    lineAppend(result, obj);
    noteBuiltObject(obj);
    vars = makeJobVars({src}, obj, g.contextArch, "", "");
    vars["OUT_DEP_PATH"] = {depFilePathOf(project, obj)};
    Str command;
    if (!jobCommand(tmpl, vars, obj, command)) {
      ok = false;
      continue;
    }
    noteCompileCommand(src, obj, command);
    const Str signature = commandSignature(command);
    const UpToDate d = checks.decide(obj, command, signature, {src}, OutputKind::Compile);
    explain(obj, d);
    if (d.dirty) {
      logTrace(kStepTrace, "Compile: %s << %s", obj.c_str(), src.c_str());
      ok = submitCommand(commandToRun(tmpl, vars, command), signature, "Compile", obj) && ok;
    } else {
      logTrace(kStepTrace, "Skip Compile: %s << %s", obj.c_str(), src.c_str());
    }
  }
  publishJobVars(vars);
  return ok;
}

bool fnJobsLink(CallArgs& args, Str& result) {
  const Str cmd = args.next(), objects = args.next();
  const bool extraOk = args.noExtra();
  bool ready = false;
  if (!jobArgsReady("Link", true, cmd, objects, ready)) return false;
  if (!ready) return extraOk;
  if (!waitCommandJobs("Link B")) return false;
  const Str tmpl = templateOf(cmd, "Link How :");
  const GoalsState& g = goalsState();
  const Str binName = archBinName(args.project(), projBinName(), g.contextArch);
  const Str binFile = binFileName(binName, *g.contextBinType);
  result = binFile;
  const Str target = pathJoin(g.contextDir, binFile);
  noteBuiltOutput(target);
  const StrVec objs = lineItems(objects);
  JobVars vars = makeJobVars(objs, target, g.contextArch, binName, binFile);
  Str command;
  const bool made = jobCommand(tmpl, vars, target, command);
  publishJobVars(vars);
  if (!made) return false;
  const Str signature = commandSignature(command);
  StrVec inputs = objs;
  for (Str& lib : linkedLibraries(command, target, args.project()))
    inputs.push_back(std::move(lib));
  // Objects are looked at afresh: the compiles of this step have just made them.
  const UpToDate d =
      OutputChecks(args.project()).decide(target, command, signature, inputs, OutputKind::Link);
  explain(target, d);
  if (!d.dirty) {
    logTrace(kStepTrace, "Skip Link: %s << %s", target.c_str(), joinVec(objs, ' ').c_str());
    return extraOk;
  }
  logTrace(kStepTrace, "Link: %s << %s", target.c_str(), joinVec(objs, ' ').c_str());
  const bool submitted =
      submitCommand(commandToRun(tmpl, vars, command), signature, "Link", target);
  return waitCommandJobs("Link E") && submitted && extraOk;
}

bool fnJobsCompileLink(CallArgs& args, Str& result) {
  const Str cmd = args.next(), sources = args.next();
  const bool extraOk = args.noExtra();
  bool ready = false;
  if (!jobArgsReady("Compile&Link", true, cmd, sources, ready)) return false;
  if (!ready) return extraOk;
  if (!waitCommandJobs("Compile&Link B")) return false;
  const Str tmpl = templateOf(cmd, "Compile&Link How:");
  const GoalsState& g = goalsState();
  const ProjectState& project = args.project();
  bool ok = extraOk;
  JobVars vars;
  OutputChecks checks(project);
  for (const Str& s : lineItems(sources)) {
    const Str src = absoluteOf(s, project);
    const Str binName = archBinName(project, nameWithoutAnyExt(pathBase(src)), g.contextArch);
    const Str binFile = binFileName(binName, *g.contextBinType);
    const Str target = pathJoin(g.contextDir, binFile);
    lineAppend(result, target);
    noteBuiltOutput(target);
    vars = makeJobVars({src}, target, g.contextArch, binName, binFile);
    vars["OUT_DEP_PATH"] = {depFilePathOf(project, target)};
    Str command;
    if (!jobCommand(tmpl, vars, target, command)) {
      ok = false;
      continue;
    }
    noteCompileCommand(src, target, command);
    const Str signature = commandSignature(command);
    StrVec inputs = {src};
    for (Str& lib : linkedLibraries(command, target, project)) inputs.push_back(std::move(lib));
    const UpToDate d = checks.decide(target, command, signature, inputs, OutputKind::CompileLink);
    explain(target, d);
    if (d.dirty) {
      logTrace(kStepTrace, "Compile Link: %s << %s", target.c_str(), src.c_str());
      ok =
          submitCommand(commandToRun(tmpl, vars, command), signature, "Compile&Link", target) && ok;
    } else {
      logTrace(kStepTrace, "Skip Compile Link: %s << %s", target.c_str(), src.c_str());
    }
  }
  publishJobVars(vars);
  return waitCommandJobs("Compile&Link E") && ok;
}

bool fnJobsWait(CallArgs& args, Str&) {
  const bool extraOk = args.noExtra();
  // Compiles queued just before are waited for as well as the programs of
  // jobsRunEach(): either runner may hold the step's last jobs.
  const bool waited = waitAllJobs("Jobs Wait");
  if (!waited) {
    markBuildFailed();
    logMsg(kError, "Jobs Wait failed!");
  }
  return waited && extraOk;
}

namespace {

// Runs PROGRAMS as jobs of the pool; with ONLY_CHANGED a program whose last
// run passed with the same arguments and that has not changed since is left
// out, and a passing run is recorded beside the program.
bool runEach(CallArgs& args, bool onlyChanged) {
  const Str programs = args.next();
  const Str rest(args.rest());
  if (trimBoth(programs).empty()) return true;
  bool ok = true;
  size_t pos = 0;
  Str program;
  while (nextItem(programs, pos, program, "|\r\n")) {
    const std::string_view p = trimBoth(program);
    if (p.empty()) continue;
    const Str name = pathBase(p);
    Str command = pathIsRelative(p) ? "./" + name : Str(p);
    command = shellWord(command);
    if (!rest.empty()) command += " " + rest;
    if (onlyChanged) {
      // The record names the program's size and time as well as the
      // arguments: a program relinked, restored or replaced runs again, even
      // with the same bytes (a shared library it loads may have changed).
      const Str passed = Str(p) + ".passed";
      const FileStatus st = fileStatus(p);
      const Str record =
          rest + "\n" + std::to_string(st.size) + " " + std::to_string(st.mtimeNs) + "\n";
      Str said;
      if (st.exists && readTextFile(passed, said) && said == record) {
        logTrace(kStepTrace, "Skip Run: %s %s", Str(p).c_str(), rest.c_str());
        continue;
      }
      // A run that fails or never ends leaves no record, so the next build runs it again.
      removePath(passed);
      command += " && printf '%s' " + shellWord(record) + " > " + shellWord(passed);
    }
    logTrace(letterOnly('j'), "Job >> %s ::", name.c_str());
    JobRecord rec;
    rec.command = command;
    rec.name = name;
    ok = submitAwaitedJob(std::move(rec)) && ok;
  }
  return ok;
}

}  // namespace

bool fnJobsRunEach(CallArgs& args, Str&) {
  return runEach(args, false);
}

bool fnJobsRunChanged(CallArgs& args, Str&) {
  return runEach(args, true);
}

bool fnJobsLinkEach(CallArgs& args, Str& result) {
  const Str cmd = args.next(), objects = args.next(), shared = args.next();
  const bool extraOk = args.noExtra();
  bool ready = false;
  if (!jobArgsReady("Link Each", false, cmd, objects, ready)) return false;
  if (!ready) return extraOk;
  if (!waitCommandJobs("Link Each B")) return false;
  const Str tmpl = templateOf(cmd, "Link Each How:");
  const GoalsState& g = goalsState();
  const StrVec common = lineItems(shared);
  bool ok = extraOk;
  JobVars vars;
  for (const Str& obj : lineItems(objects)) {
    const Str binName =
        archBinName(args.project(), nameWithoutAnyExt(pathBase(obj)), g.contextArch);
    const Str binFile = binFileName(binName, BinType::Exe);
    const Str target = pathJoin(g.contextDir, binFile);
    lineAppend(result, target);
    noteBuiltOutput(target);
    StrVec inputs = {obj};
    inputs.insert(inputs.end(), common.begin(), common.end());
    vars = makeJobVars(inputs, target, g.contextArch, binName, binFile);
    Str command;
    if (!jobCommand(tmpl, vars, target, command)) {
      ok = false;
      continue;
    }
    const Str signature = commandSignature(command);
    for (Str& lib : linkedLibraries(command, target, args.project()))
      inputs.push_back(std::move(lib));
    // The objects are looked at afresh: the compiles of this step have just made them.
    const UpToDate d =
        OutputChecks(args.project()).decide(target, command, signature, inputs, OutputKind::Link);
    explain(target, d);
    if (d.dirty) {
      logTrace(kStepTrace, "Link Each: %s << %s", target.c_str(), joinVec(inputs, ' ').c_str());
      ok = submitCommand(commandToRun(tmpl, vars, command), signature, "Link Each", target) && ok;
    } else {
      logTrace(kStepTrace, "Skip Link Each: %s << %s", target.c_str(),
               joinVec(inputs, ' ').c_str());
    }
  }
  publishJobVars(vars);
  return waitCommandJobs("Link Each E") && ok;
}
