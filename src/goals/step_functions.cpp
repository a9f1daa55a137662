#include "goals/step_functions.h"

#include <algorithm>
#include <cerrno>

#include "config/config_state.h"
#include "fs/fs_change.h"
#include "fs/fs_copy.h"
#include "fs/fs_query.h"
#include "goals/goals_state.h"
#include "goals/job_functions.h"
#include "goals/run_outputs.h"
#include "jobs/job_waits.h"
#include "log/logger.h"
#include "patterns/text_pattern.h"
#include "patterns/wildcard.h"
#include "project/arch.h"
#include "project/bin_type.h"
#include "project/project_state.h"
#include "project/work_dirs.h"
#include "runtime/list.h"
#include "runtime/number.h"
#include "runtime/path_text.h"
#include "runtime/sys_error.h"
#include "runtime/text.h"

// The arguments are split as written and only then expanded, so that a
// value (a list of file names, a path) reaches the function whole whatever
// quotes or blanks it holds. A single-quoted word is taken as written.
Str CallArgs::next() {
  Str word;
  if (!nextWord(rest_, pos_, word) && word.empty()) return {};
  if (word.size() >= 2 && word.front() == '\'' && word.back() == '\'')
    return word.substr(1, word.size() - 2);
  if (word.size() >= 2 && word.front() == '"' && word.back() == '"')
    word = word.substr(1, word.size() - 2);
  expandVars(configVars(), word);
  return word;
}

Str CallArgs::rest() const {
  Str r(trimBoth(rawRest()));
  expandVars(configVars(), r);
  return r;
}

std::string_view CallArgs::rawRest() const {
  return trimBoth(rest_.substr(std::min(pos_, rest_.size())));
}

StrVec CallArgs::remaining() {
  StrVec out;
  while (!rawRest().empty()) out.push_back(next());
  return out;
}

bool CallArgs::noExtra() const {
  const std::string_view r = rawRest();
  if (r.empty() || r.starts_with("#") || r.starts_with("//")) return true;
  logMsg(kError, "Unexpected extra arguments");
  return false;
}

namespace {

// Contexts and copies are step detail: shown with -D s, not by -v alone.
constexpr TraceKey kStepTrace = letterOnly('s');

// Items of a list argument: lines, or '|'-separated. Blanks belong to the
// items, so paths with blanks survive.
StrVec listItems(std::string_view text) {
  return splitItems(text, "|\r\n");
}

bool fnSetContextProj(CallArgs& a, Str&) {
  return setContextProj(a.project()) && a.noExtra();
}

bool fnSetContextArch(CallArgs& a, Str&) {
  const Str arch = a.next();
  return setContextArch(a.project(), arch) && a.noExtra();
}

bool setContextBinType(const ProjectState& project, const Str& type) {
  GoalsState& g = goalsState();
  g.contextBinType = binTypeOf(type);
  if (g.contextBinType) {
    return configVars().set(
        "CMD_LINK", binTypeVar("CMD_LINK", project.lang, g.contextArch, *g.contextBinType, ""));
  }
  logMsg(kError, "Unknown BinType '%s' in context of ArchName '%s'", type.c_str(),
         g.contextArch.c_str());
  return false;
}

bool fnSetContextBinType(CallArgs& a, Str&) {
  const Str type = a.next();
  return setContextBinType(a.project(), type) && a.noExtra();
}

bool allTokensEmpty(CallArgs& a) {
  for (const Str& word : a.remaining())
    if (!trimBoth(word).empty()) return false;
  return true;
}

bool fnSkipContextForEmptyArgs(CallArgs& a, Str&) {
  GoalsState& g = goalsState();
  g.skipContext = allTokensEmpty(a);
  if (g.skipContext) logTrace(kStepTrace, "Skip Context: %s", g.contextArch.c_str());
  return true;
}

bool fnSkipContextIfPassWP(CallArgs& a, Str&) {
  const Str name = a.next(), yes = a.next(), no = a.next();
  GoalsState& g = goalsState();
  g.skipContext = wpAllow(name, yes, no);
  if (g.skipContext) logTrace(kStepTrace, "Skip Context: %s", g.contextArch.c_str());
  return a.noExtra();
}

bool fnErrorForEmptyArgs(CallArgs& a, Str&) {
  return !allTokensEmpty(a);
}

// A program or library without sources fails here, saying why, rather than
// later with a copy of a binary that was never made.
bool fnErrorForNoSources(CallArgs& a, Str&) {
  if (!allTokensEmpty(a)) return true;
  const ProjectState& p = a.project();
  VarStore& vars = configVars();
  Str why;
  if (p.srcMain.empty()) {
    why = "no file of it matches WP_SRC_MAIN_YES '" + vars.lookup("WP_SRC_MAIN_YES") +
          "' (WP_SCAN_NOT and WP_BUILD_NOT leave files out)";
  } else {
    why = "its " + std::to_string(p.srcMain.size()) +
          " sources are all tests (WP_TEST_SRC) or left out by the step";
  }
  if (!p.skippedLinks.empty())
    why += "; links are not followed, and " + std::to_string(p.skippedLinks.size()) +
           " are left out, such as '" + p.skippedLinks.front() + "'";
  logMsg(kError, "No sources for the %s '%s' in %s: %s", vars.lookup("PROJ_BIN_TYPE").c_str(),
         projBinName().c_str(), p.paths.projectDir.c_str(), why.c_str());
  return false;
}

bool fnListItem(CallArgs& a, Str& result) {
  const Str item = a.next();
  const ProjectState& p = a.project();
  StrVec list;
  if (item == "SRC_ALL_FOR_BUILD") {
    for (const auto& e : p.buildFiles) list.push_back(e.first);
  } else if (item == "SRC_MAIN") {
    list = p.srcMain;
  } else if (item == "SRC_HDR") {
    list = p.srcHdr;
  } else if (item == "SRC_RES") {
    list = p.srcRes;
  } else if (item == "SRC_HDR_PUB") {
    list = p.srcHdrPub;
  } else if (item == "SRC_DOC_PUB") {
    list = p.docPub;
  } else if (item == "PULL_SHLIB") {
    list = p.pullShlibs;
  } else {
    logMsg(kError, "Unknown item %s", item.c_str());
    return false;
  }
  for (const Str& path : list) lineAppend(result, trimBoth(path));
  return true;
}

bool fnListSpcPickWP(CallArgs& a, Str& result) {
  const Str list = a.next(), yes = a.next(), no = a.next();
  size_t pos = 0;
  Str item;
  while (nextItem(list, pos, item))
    if (wpAllow(item, yes, no)) listJoin(result, item, ' ');
  return a.noExtra();
}

bool fnListPickWP(CallArgs& a, Str& result) {
  const Str list = a.next(), yes = a.next(), no = a.next();
  size_t pos = 0;
  Str line;
  while (nextLine(list, pos, line))
    if (wpAllow(line, yes, no)) lineAppend(result, line);
  return a.noExtra();
}

// The files of a list sorted by what they hold: KEEP those with a line that
// the text patterns admit (a test program's main), or those without one.
bool pickByLine(CallArgs& a, Str& result, bool keep) {
  const Str list = a.next(), yes = a.next(), no = a.next();
  const Str& projDir = a.project().paths.projectDir;
  size_t pos = 0;
  Str item, line;
  while (nextLine(list, pos, item)) {
    if (trimBoth(item).empty()) continue;
    const bool has = textFindLineInFile(pathAbsolute(item, projDir), yes, no, 0, line);
    if (has == keep) lineAppend(result, item);
  }
  return a.noExtra();
}

bool fnListPickByLine(CallArgs& a, Str& result) {
  return pickByLine(a, result, true);
}

bool fnListDropByLine(CallArgs& a, Str& result) {
  return pickByLine(a, result, false);
}

// A directory of its own below the architecture's object directory, for
// outputs that must not meet the binary's (test objects and programs).
bool fnSetContextSubDir(CallArgs& a, Str&) {
  const Str sub = a.next();
  GoalsState& g = goalsState();
  if (g.contextArch.empty() || g.contextDir.empty()) {
    logMsg(kError, "Sub-directory context needs Arch context.");
    return false;
  }
  Str rel = sub;
  pathNormalise(rel);
  pathStripTrailing(rel);
  const Str dir = pathJoin(objDirOf(a.project().paths, g.contextArch), rel);
  if (rel.empty() || rel == "." || !pathIsRelative(rel) || rel == ".." || rel.starts_with("../") ||
      !makeDirs(dir) || !changeDir(dir)) {
    logMsg(kError, "Set Context Sub Dir '%s' failed", sub.c_str());
    return false;
  }
  g.contextDir = dir;
  logTrace(kStepTrace, "Context Sub Dir %s", dir.c_str());
  return a.noExtra();
}

bool fnSetJobsMax(CallArgs& a, Str&) {
  const Str n = a.next();
  const bool ok = setJobsMax(static_cast<int>(parseInt32(n).value_or(0)));
  return a.noExtra() && ok;
}

// Where FILE goes inside a directory: by its file name, or with ROOTS by its
// path below the deepest of its directories that ROOTS names (a path inside
// PROJECT_DIR is taken from there down).
Str destinationOf(const Str& file, const Str& projectDir, const Str* roots) {
  if (roots == nullptr) return pathBase(file);
  std::string_view rel = file;
  const Str projDir = projectDir + "/";
  if (rel.starts_with(projDir)) rel.remove_prefix(projDir.size());
  return Str(wpPathBelowDir(rel, *roots));
}

// Copies every file of FILES (relative ones from BASE) into every directory
// of DIRS; with ROOTS, below their paths as destinationOf places them.
bool copyToDirs(const Str& files, const Str& dirs, const Str& base, bool existingOnly,
                const Str& projectDir = {}, const Str* roots = nullptr) {
  if (trimBoth(files).empty()) return true;
  const StrVec dirList = listItems(dirs);
  if (dirList.empty()) {
    logMsg(kError, "Cannot copy to empty destination list");
    return false;
  }
  bool ok = true;
  for (const Str& dir : dirList) {
    logTrace(kStepTrace, "Copy to dir: %s", dir.c_str());
    if (!makeDirs(dir)) {
      const int error = errno;
      logMsg(kError, "Cannot copy to dir: %s: %s", dir.c_str(), errorText(error).c_str());
      ok = false;
      continue;
    }
    for (const Str& file : listItems(files)) {
      const Str src = pathAbsolute(file, base);
      const Str dest = pathJoin(dir, destinationOf(src, projectDir, roots));
      if (existingOnly && !exists(src)) {
        logTrace(kStepTrace, "Skip copy for non-existing file: %s >> %s", src.c_str(),
                 dest.c_str());
        continue;
      }
      logTrace(kStepTrace, existingOnly ? "Copy existing file: %s >> %s" : "Copy file: %s >> %s",
               src.c_str(), dest.c_str());
      // Unchanged files are left alone, so that their times (which
      // dependents compare) move only with their content.
      if (!makeDirs(pathDir(dest)) || !copyIfChanged(src, dest)) {
        const int error = errno;
        logMsg(kError, "Cannot copy: %s >> %s: %s", src.c_str(), dest.c_str(),
               errorText(error).c_str());
        ok = false;
      } else {
        noteDeployedFile(dest);
      }
    }
  }
  return ok;
}

bool fnCopyFilesToDirs(CallArgs& a, Str&) {
  const Str files = a.next(), dirs = a.next();
  const bool ok = copyToDirs(files, dirs, a.project().paths.projectDir, false);
  return a.noExtra() && ok;
}

bool fnCopyExistingFilesToDirs(CallArgs& a, Str&) {
  const Str files = a.next(), dirs = a.next();
  const bool ok = copyToDirs(files, dirs, a.project().paths.projectDir, true);
  return a.noExtra() && ok;
}

bool fnCopyFilesToDirsBelow(CallArgs& a, Str&) {
  const Str files = a.next(), dirs = a.next(), roots = a.next();
  const Str& projectDir = a.project().paths.projectDir;
  const bool ok = copyToDirs(files, dirs, projectDir, false, projectDir, &roots);
  return a.noExtra() && ok;
}

bool fnCopyBinFilesToDirs(CallArgs& a, Str&) {
  const Str files = a.next(), dirs = a.next();
  const std::optional<BinType> type = binTypeOf(configVars().lookup("PROJ_BIN_TYPE"));
  if (type && isPhony(*type)) return a.noExtra();
  const Str base = objDirOf(a.project().paths, a.project().mainArch);
  const bool ok = copyToDirs(files, dirs, base, false);
  return a.noExtra() && ok;
}

struct StepFunction {
  std::string_view name;
  bool (*run)(CallArgs&, Str&);
  bool setsContext;  ///< runs also while the context is skipped
};

constexpr StepFunction kFunctions[] = {
    {"setContextProj()", fnSetContextProj, true},
    {"setContextArch()", fnSetContextArch, true},
    {"skipContextForEmptyArgs()", fnSkipContextForEmptyArgs, false},
    {"skipContextIfPassWP()", fnSkipContextIfPassWP, false},
    {"errorForEmptyArgs()", fnErrorForEmptyArgs, false},
    {"errorForNoSources()", fnErrorForNoSources, false},
    {"setContextBinType()", fnSetContextBinType, false},
    {"listItem()", fnListItem, false},
    {"listSpcPickWP()", fnListSpcPickWP, false},
    {"listPickWP()", fnListPickWP, false},
    {"listPickByLine()", fnListPickByLine, false},
    {"listDropByLine()", fnListDropByLine, false},
    {"setContextSubDir()", fnSetContextSubDir, false},
    {"jobsCompile()", fnJobsCompile, false},
    {"jobsLink()", fnJobsLink, false},
    {"jobsCompileLink()", fnJobsCompileLink, false},
    {"jobsWait()", fnJobsWait, false},
    {"setJobsMax()", fnSetJobsMax, false},
    {"jobsRunEach()", fnJobsRunEach, false},
    {"jobsLinkEach()", fnJobsLinkEach, false},
    {"jobsRunChanged()", fnJobsRunChanged, false},
    {"copyFilesToDirs()", fnCopyFilesToDirs, false},
    {"copyExistingFilesToDirs()", fnCopyExistingFilesToDirs, false},
    {"copyBinFilesToDirs()", fnCopyBinFilesToDirs, false},
    {"copyFilesToDirsBelow()", fnCopyFilesToDirsBelow, false},
};

std::string_view firstWord(std::string_view text) {
  text = trimStart(text);
  return text.substr(0, text.find_first_of(" \t\r\n"));
}

}  // namespace

bool isStepFunctionCall(std::string_view text) {
  const std::string_view name = firstWord(text);
  return name.size() > 2 && name.ends_with("()");
}

bool callStepFunction(std::string_view text, const ProjectState& project, Str& result) {
  result.clear();
  text = trimStart(text);
  const std::string_view name = firstWord(text);
  for (const StepFunction& f : kFunctions) {
    if (f.name != name) continue;
    if (goalsState().skipContext && !f.setsContext) return true;
    CallArgs args(text.substr(name.size()), project);
    return f.run(args, result);
  }
  if (goalsState().skipContext) return true;
  logMsg(kError, "Unknown function %s", Str(name).c_str());
  return false;
}

bool setContextProj(const ProjectState& project) {
  GoalsState& g = goalsState();
  const Str& dir = project.paths.projectDir;
  if (!changeDir(dir)) {
    const int error = errno;
    logMsg(kError, "Cannot change to the project directory '%s': %s", dir.c_str(),
           dir.empty() ? "PROJ_DIR is empty" : errorText(error).c_str());
    logMsg(kError, "Set Context PROJ failed");
    return false;
  }
  logTrace(kStepTrace, "Context PROJ dir %s", dir.c_str());
  g.skipContext = false;
  g.contextDir = dir;
  g.contextArch.clear();
  g.contextBinType.reset();
  return true;
}

bool setContextArch(const ProjectState& project, std::string_view arch) {
  GoalsState& g = goalsState();
  g.skipContext = false;
  g.contextDir.clear();
  g.contextArch.clear();
  g.contextBinType.reset();
  const Str a(arch);
  const StrVec& names = project.archNames;
  if (std::find(names.begin(), names.end(), a) == names.end()) {
    g.skipContext = true;
    logTrace(kStepTrace, "Skip inactive Context ARCH '%s'", a.c_str());
    return true;
  }
  const Str dir = objDirOf(project.paths, a);
  if (a.empty() || !makeDirs(dir) || !changeDir(dir)) {
    logMsg(kError, "Set Context ARCH '%s' failed", a.c_str());
    return false;
  }
  g.contextDir = dir;
  g.contextArch = a;
  // Step lines may name the context's architecture too (as job templates do).
  configVars().set("ARCH_NAME", a);
  logTrace(kStepTrace, "Context ARCH '%s' dir %s", a.c_str(), dir.c_str());
  const Str type = archBinType(project, a);
  return type.empty() || setContextBinType(project, type);
}
