#include "project/work_dirs.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "config/config_state.h"
#include "config/discovery.h"
#include "config/restore_links.h"
#include "fs/file_status.h"
#include "fs/fs_change.h"
#include "fs/fs_query.h"
#include "log/logger.h"
#include "patterns/file_search.h"
#include "project/bin_type.h"
#include "project/project_state.h"
#include "runtime/clock.h"
#include "runtime/list.h"
#include "runtime/path_text.h"
#include "runtime/sys_error.h"
#include "runtime/text.h"

namespace {

// The directory with NAME (a project's name) between PREFIX and SUFFIX.
// Neither is expanded: the prefix and suffix are evaluated values, which may
// hold a path of the tree, and a directory's name is no variable reference.
Str dirAround(std::string_view prefix, std::string_view name, std::string_view suffix) {
  VarStore& vars = configState().vars;
  Str before(prefix), after(suffix);
  normaliseSeparators(before, " \t\r\n");
  normaliseSeparators(after, " \t\r\n");
  Str dir = before + Str(name) + after;
  if (pathIsRelative(dir)) dir = pathJoin(vars.lookup("PROJ_DIR"), dir);
  pathStripTrailing(dir);
  const std::string_view last = suffix.empty() ? (name.empty() ? prefix : name) : suffix;
  if (!last.empty() && last.back() == '/') pathEnsureTrailing(dir);
  applyRestoreLinks(dir);
  return dir;
}

}  // namespace

Str dirFromText(std::string_view text) {
  return dirAround(text, {}, {});
}

Str buildDirOf(std::string_view name) {
  VarStore& vars = configState().vars;
  return dirAround(vars.lookup("S_BUILD_DIR_BASE"), name, vars.lookup("S_BUILD_DIR_SUFFIX"));
}

Str touchDirOf(std::string_view name) {
  return pathJoin(buildDirOf(name), "touch");
}

Str deployDirOf(std::string_view name) {
  VarStore& vars = configState().vars;
  return dirAround(vars.lookup("S_DEPLOY_DIR_BASE"), name, vars.lookup("S_DEPLOY_DIR_SUFFIX"));
}

const Str& deploySubdirOf(const ProjectState& project, DeployKind kind) {
  switch (kind) {
    case DeployKind::Bin:
      return project.deploySubdirBin;
    case DeployKind::Exe:
      return project.deploySubdirExe;
    case DeployKind::Lib:
      return project.deploySubdirLib;
    case DeployKind::Inc:
      return project.deploySubdirInc;
    case DeployKind::Doc:
      break;
  }
  return project.deploySubdirDoc;
}

Str deployDirOf(const ProjectState& project, std::string_view name, DeployKind kind) {
  Str dir = pathJoin(deployDirOf(name), deploySubdirOf(project, kind));
  pathStripTrailing(dir);
  return dir;
}

Str objDirOf(const ProjectPaths& paths, std::string_view arch) {
  VarStore& vars = configState().vars;
  const Str dir = pathJoin(paths.buildDir, "obj_" + Str(arch));
  // One directory per compiler and build type (in the default configuration)
  // keeps each one's objects, so that switching back finds them up to date.
  Str sub = vars.lookup("S_OBJ_SUBDIR");
  normaliseSeparators(sub, " \t\r\n");
  pathNormalise(sub);
  pathStripTrailing(sub);
  while (sub.starts_with("/")) sub.erase(0, 1);
  if (sub.empty() || sub == "." || sub == ".." || sub.starts_with("../")) return dir;
  return pathJoin(dir, sub);
}

namespace {

void splitSkipList(std::string_view name, StrSet& out) {
  out.clear();
  const Str value = expandStored(configState().vars, name);
  size_t pos = 0;
  Str item;
  while (nextItem(value, pos, item, " \t\r\n")) out.insert(item);
}

}  // namespace

void initDeploy(ProjectState& p) {
  VarStore& vars = configState().vars;
  splitSkipList("LS_SKIP_DEPLOY_FOR_ARCH", p.skipDeployArchs);
  splitSkipList("LS_SKIP_DEPLOY_FOR_BIN_TYPE", p.skipDeployBinTypes);
  p.paths.deployDir = deployDirOf(projDeployName(p));
  vars.set("S_DEPLOY_DIR", p.paths.deployDir);
  const std::pair<const char*, Str*> subdirs[] = {{"S_DEPLOY_SUBDIR_EXE", &p.deploySubdirExe},
                                                  {"S_DEPLOY_SUBDIR_LIB", &p.deploySubdirLib},
                                                  {"S_DEPLOY_SUBDIR_INC", &p.deploySubdirInc},
                                                  {"S_DEPLOY_SUBDIR_DOC", &p.deploySubdirDoc}};
  for (const auto& [name, field] : subdirs) {
    *field = vars.lookup(name);
    pathStripTrailing(*field);
    vars.set(name, *field);
  }
  const std::optional<BinType> type = binTypeOf(vars.lookup("PROJ_BIN_TYPE"));
  p.deploySubdirBin.clear();
  if (type == BinType::Exe) p.deploySubdirBin = p.deploySubdirExe;
  if (type && isLibrary(*type)) p.deploySubdirBin = p.deploySubdirLib;
  vars.set("S_DEPLOY_SUBDIR_BIN", p.deploySubdirBin);
}

namespace {

// How far a work directory is searched for a project file.
enum class Search { kNone, kTop, kDeep };

// The ids of DIR and of every directory above it: a work directory with one
// of them is, or holds, the project in DIR. Ids see through links and "..",
// which a comparison of path texts would not. Above TOP, whose lineage is
// known already, the ids are taken from TOP_LINEAGE.
std::vector<FileId> lineageOf(const Str& dir, const Str& top = {},
                              const std::vector<FileId>& topLineage = {}) {
  std::vector<FileId> ids;
  Str d = dir;
  pathStripTrailing(d);
  for (;;) {
    if (!top.empty() && d == top) {
      ids.insert(ids.end(), topLineage.begin(), topLineage.end());
      break;
    }
    if (const std::optional<FileId> id = fileIdOf(d)) ids.push_back(*id);
    Str parent = pathDir(d);
    pathStripTrailing(parent);
    if (parent == d || parent.empty() || parent == ".") break;
    d = parent;
  }
  return ids;
}

// PATH with its links resolved as far as it exists; the part still to be
// created is taken as written, with "." and ".." folded, as making it would.
Str resolvedPath(const Str& path) {
  Str existing = path, rest;
  pathStripTrailing(existing);
  for (;;) {
    if (const std::optional<Str> real = realPath(existing)) {
      Str out = rest.empty() ? *real : pathJoin(*real, rest);
      pathNormalise(out);
      return out;
    }
    Str dir, base;
    pathSplit(existing, dir, base);
    pathStripTrailing(dir);
    if (base.empty() || dir.empty() || dir == existing) break;
    rest = rest.empty() ? base : pathJoin(base, rest);
    existing = dir;
  }
  Str out = path;
  pathNormalise(out);
  return out;
}

// Build, touch and deploy directories are written into and removed whole by
// "distclean": one that is or holds a project would lose its sources.
bool workDirAllowed(const char* name, const Str& dir, const Str& projectDir,
                    const std::vector<FileId>& lineage, Search search) {
  // A path such as "b/new/../x" leads nowhere yet, but once "new" is made
  // it leads to b/x, which may well exist.
  Str where = dir;
  std::optional<FileId> id = fileIdOf(where);
  if (!id) id = fileIdOf(where = resolvedPath(dir));
  if (!id) return true;  // still to be made: nothing is in it
  Str project;
  const char* what = "holds";
  if (!lineage.empty() && *id == lineage.front()) {
    project = projectDir;
    what = "is";
  } else if (std::find(lineage.begin(), lineage.end(), *id) != lineage.end()) {
    project = projectDir;
  } else if (search != Search::kNone) {
    const std::optional<Str> file =
        findFileBelow(where, projectFilePatterns(), search == Search::kTop ? 0 : -1);
    if (!file) return true;
    project = pathDir(*file);
    pathStripTrailing(project);
    Str top = where;
    pathStripTrailing(top);
    if (project == top) what = "is";
  } else {
    return true;
  }
  logMsg(kError, "Refusing %s '%s': it %s the project dir '%s'", name, dir.c_str(), what,
         project.c_str());
  return false;
}

}  // namespace

Str buildBaseDir() {
  VarStore& vars = configState().vars;
  const Str base = vars.lookup("S_BUILD_DIR_BASE");
  Str expanded = base;
  expandVars(vars, expanded);
  const std::string_view text = trimBoth(expanded);
  const Str dir = dirFromText(base);
  if (text.empty() || isPathSep(text.back())) return dir;
  return pathDir(dir);
}

Str projectFilePatterns() {
  Str patterns = configState().vars.lookup("WP_PROJ_DIR_YES");
  listJoin(patterns, kProjConfNames, '|');
  listJoin(patterns, ".kilnworks.conf|.kilnworks.*.conf|.tarn.conf|.tarn.*.conf", '|');
  return patterns;
}

std::optional<Str> projectFileBelow(std::string_view dir) {
  return findFileBelow(dir, projectFilePatterns());
}

bool setWorkDirs(ProjectState& project) {
  VarStore& vars = configState().vars;
  const Str name = vars.lookup("PROJ_NAME");
  ProjectPaths paths;
  paths.projectDir = vars.lookup("PROJ_DIR");
  paths.buildDir = buildDirOf(name);
  paths.touchDir = touchDirOf(name);
  paths.deployDir = deployDirOf(projDeployName(project));
  paths.stepSuccessPath = pathJoin(paths.touchDir, "STEP_SUCCESS");
  if (paths.buildDir.empty()) {
    logMsg(kError, "Empty value for PROJ_BUILD_DIR");
    return false;
  }
  if (paths.deployDir.empty()) {
    logMsg(kError, "Empty value for PROJ_DEPLOY_DIR");
    return false;
  }
  // A build directory that holds this program's saved state has been
  // searched through before; only its own entries are looked at again, which
  // keeps a run that has nothing to do quick. Whatever came to lie deeper since
  // is still never removed: "clean" and "distclean" look again.
  const std::vector<FileId> lineage = lineageOf(paths.projectDir);
  const Search search = exists(pathJoin(paths.buildDir, "LS_ARCH")) ? Search::kTop : Search::kDeep;
  const Str& projectDir = paths.projectDir;
  if (!workDirAllowed("PROJ_BUILD_DIR", paths.buildDir, projectDir, lineage, search) ||
      !workDirAllowed("PROJ_TOUCH_DIR", paths.touchDir, projectDir, lineage, search) ||
      !workDirAllowed("PROJ_DEPLOY_DIR", paths.deployDir, projectDir, lineage, Search::kDeep))
    return false;
  // The variables carry the paths to the templates and the step lines.
  vars.set("PROJ_BUILD_DIR", paths.buildDir);
  vars.set("PROJ_TOUCH_DIR", paths.touchDir);
  vars.set("PROJ_DEPLOY_DIR", paths.deployDir);
  project.paths = std::move(paths);
  return true;
}

namespace {

// Whether this project composes a sub-project's directories from BASE and
// SUFFIX as the sub-project itself does: only when they name nothing of the
// project they are read in (a relative base is joined to its directory).
bool composedAlike(const char* base, const char* suffix) {
  VarStore& vars = configState().vars;
  const Str raw = vars.lookup(base) + vars.lookup(suffix);
  if (raw.find("PROJ_") != Str::npos) return false;
  Str expanded = vars.lookup(base);
  expandVars(vars, expanded);
  return pathIsAbsolute(trimBoth(expanded));
}

}  // namespace

bool subProjectDirsAllowed(const ProjectState& p) {
  const Str& projectDir = p.paths.projectDir;
  const bool build = composedAlike("S_BUILD_DIR_BASE", "S_BUILD_DIR_SUFFIX");
  const bool deploy = composedAlike("S_DEPLOY_DIR_BASE", "S_DEPLOY_DIR_SUFFIX");
  Str top = projectDir;
  pathStripTrailing(top);
  const std::vector<FileId> topLineage = lineageOf(top);
  for (const auto& [name, dir] : p.subProjects) {
    Str subDir = pathJoin(projectDir, dir);
    pathStripTrailing(subDir);
    const std::vector<FileId> lineage = lineageOf(subDir, top, topLineage);
    // Only the sub-project's own place: it searches its directories itself.
    const auto allowed = [&](const char* var, const Str& workDir) {
      return workDirAllowed(var, workDir, subDir, lineage, Search::kNone);
    };
    if ((build && (!allowed("PROJ_BUILD_DIR", buildDirOf(name)) ||
                   !allowed("PROJ_TOUCH_DIR", touchDirOf(name)))) ||
        (deploy && !allowed("PROJ_DEPLOY_DIR", deployDirOf(name))))
      return false;
  }
  return true;
}

namespace {

// Whether a configuration file read before this point, or this program,
// may have changed since the process started: every change after that
// moment is stamped at or after it, whatever the kernel's clock grain.
bool changedSinceStart() {
  const int64_t start = processStartWallNs();
  const auto late = [start](const Str& path) {
    const FileInfo now = readInfo(path);
    return static_cast<int64_t>(std::max(now.targetMtime, now.targetCtime)) >= start;
  };
  for (const auto& [path, info] : configState().used.files)
    if (late(path)) return true;
  const Str exe = ownExePath();
  return !exe.empty() && late(exe);
}

// Makes one work directory with its parents; a failure names the directory
// and why.
bool makeWorkDir(const Str& dir) {
  if (makeDirs(dir)) return true;
  const int error = errno;
  logMsg(kError, "Cannot create the directory '%s': %s", dir.c_str(), errorText(error).c_str());
  return false;
}

}  // namespace

bool makeWorkDirs(ProjectState& p, Str& tempDir) {
  bool ok = makeWorkDir(p.paths.buildDir) && makeWorkDir(p.paths.touchDir);
  // The time this run's stamps get when it succeeds: taken before any source
  // is read, by the clock that stamps edited files, so that an edit made
  // while the run goes on (or just after the last one) is never older than
  // the stamp. Its fine grain keeps a file written just before this run (a
  // needed library's deploy) older than the stamp. The configuration was
  // read before it: should a configuration file have changed since the
  // process started, the process's (coarse) start time is taken instead.
  const int64_t stamped = fileSystemNow(pathJoin(p.paths.touchDir, "RUN_START")).value_or(0);
  if (stamped <= 0)
    p.runStartTime = processStartWallNs();
  else
    p.runStartTime = changedSinceStart() ? std::min(stamped, processStartWallNs()) : stamped;
  if (tempDir.empty()) {
    tempDir = dirFromText(pathJoin(configState().vars.lookup("S_BUILD_DIR_BASE"), "tmp"));
    ok = makeWorkDir(tempDir) && ok;
  }
  if (!ok) logMsg(kError, "Create work dirs");
  return ok;
}
