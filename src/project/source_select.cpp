#include "project/source_select.h"

#include <algorithm>

#include "config/config_state.h"
#include "fs/fs_query.h"
#include "log/logger.h"
#include "patterns/wildcard.h"
#include "project/project_state.h"
#include "project/scan.h"
#include "project/work_dirs.h"
#include "runtime/list.h"
#include "runtime/number.h"
#include "runtime/path_text.h"
#include "runtime/text.h"

namespace {

bool isDirKey(const Str& key) {
  return !key.empty() && key.back() == '/';
}

// Sub-project directories never lie inside one another, so the only one
// that can hold KEY is the greatest directory not above it.
bool insideSubProject(const Str& key, const StrSet& subDirs) {
  auto it = subDirs.upper_bound(key);
  if (it == subDirs.begin()) return false;
  return key.starts_with(*std::prev(it));
}

// This project's own files, without the sub-projects' and what WP_BUILD_NOT names.
void filterThisProject(ProjectState& p) {
  p.buildFiles.clear();
  p.buildNewest = 0;
  StrSet subDirs;
  for (const auto& entry : p.subProjects) subDirs.insert(entry.second);
  for (const auto& [key, info] : p.scanAll) {
    if (isDirKey(key) || insideSubProject(key, subDirs)) continue;
    if (!p.wpBuildNot.empty() && wpMatchAnyDir(key, p.wpBuildNot)) continue;
    p.buildFiles.emplace(key, info);
    p.buildNewest = std::max(p.buildNewest, static_cast<int64_t>(info.targetMtime));
  }
  p.skippedLinks.clear();
  for (const Str& link : p.scanLinks) {
    // The link to the compilation database is the build's own, no source.
    if (link == kCompileCommandsName) continue;
    if (!insideSubProject(link, subDirs)) p.skippedLinks.push_back(link);
  }
}

// A link in the tree is never followed (it could lead out of the tree or
// into a loop), so a source or a project behind one is no part of the build:
// said once, when asked.
void reportSkippedLinks(const ProjectState& p) {
  if (p.skippedLinks.empty() || !verboseOn()) return;
  Str some;
  for (size_t i = 0; i < p.skippedLinks.size() && i < 5; ++i)
    listJoin(some, p.skippedLinks[i], ' ');
  if (p.skippedLinks.size() > 5) some += " ...";
  logMsg(kDebug, "Links are not followed: %zu left out of the build: %s", p.skippedLinks.size(),
         some.c_str());
}

// The YES/NOT kind: an empty YES admits everything.
StrVec allowByDirs(const StrVec& paths, std::string_view yes, std::string_view no) {
  StrVec out;
  for (const Str& path : paths)
    if (wpAllowByDirs(path, yes, no)) out.push_back(path);
  return out;
}

StrVec keysOf(const ScanMap& map) {
  StrVec out;
  for (const auto& entry : map)
    if (!isDirKey(entry.first)) out.push_back(entry.first);
  return out;
}

void selectByType(ProjectState& p, VarStore& vars) {
  p.srcMain = keepByComponent(p.buildFiles, vars.lookup("WP_SRC_MAIN_YES"));
  p.srcHdr = keepByComponent(p.buildFiles, vars.lookup("WP_SRC_HDR_YES"));
  const Str pubNot = vars.lookup("WP_PUB_NOT");
  p.srcHdrPub = allowByDirs(p.srcHdr, vars.lookup("WP_SRC_HDR_PUB_YES"), pubNot);
  // Documents are chosen by name: without WP_SRC_DOC_PUB_YES there are none
  // (an empty YES here would make every file of the project a document).
  p.docPub =
      allowByDirs(keepByComponent(p.buildFiles, vars.lookup("WP_SRC_DOC_PUB_YES")), "", pubNot);
  p.srcRes = keepByComponent(p.buildFiles, vars.lookup("WP_SRC_RES_YES"));

  const Str& projDir = p.paths.projectDir;
  if (parseInteger(vars.lookup("N_BUILD_ON_SRC_ALL")).value_or(0) >= 1) {
    p.buildAbs = absoluteOf(keysOf(p.buildFiles), projDir);
  } else {
    StrVec chosen = p.srcMain;
    for (const StrVec* part : {&p.srcHdr, &p.docPub, &p.srcRes})
      chosen.insert(chosen.end(), part->begin(), part->end());
    p.buildAbs = absoluteOf(chosen, projDir);
  }
}

bool excludedDir(const ProjectState& p, const Str& dir) {
  return (!p.wpBuildNot.empty() && wpMatchAnyDir(dir, p.wpBuildNot)) ||
         (!p.wpScanNot.empty() && wpMatchAnyDir(dir, p.wpScanNot));
}

// The include directories, and the files directly inside them. By default
// every directory that holds a source or a header is one; with
// S_SRC_INC_DIRS = roots only the roots that sources include from are: the
// project directory ("db/x.h") and its include/ directory ("kv/x.h"), so a
// header meant for another platform (port/win/stdint.h) or another build
// (linux/config.h, win32/config.h) never shadows another. The added
// directories come on top in both cases.
void collectIncludeDirs(ProjectState& p, VarStore& vars) {
  const Str& projDir = p.paths.projectDir;
  if (vars.lookup("S_SRC_INC_DIRS") == "roots") {
    p.srcDirs = {"."};
    if (isKind(pathJoin(projDir, "include"), FileKind::Dir) && !excludedDir(p, "include"))
      p.srcDirs.insert("include");
  } else {
    p.srcDirs = directoriesOf(p.srcMain);
    for (const Str& d : directoriesOf(p.srcHdr)) p.srcDirs.insert(d);
  }
  for (Str dir : expandDirAddList(vars.lookup("WP_SRC_INC_DIR_ADD"))) {
    pathNormalise(dir);
    pathStripTrailing(dir);
    if (!excludedDir(p, dir)) p.srcDirs.insert(dir);
  }
  p.incDirs.clear();
  p.incFiles.clear();
  ScanCounters counters;
  for (const Str& d : p.srcDirs) {
    Str abs = d == "." ? projDir + "/" : pathIsRelative(d) ? pathJoin(projDir, d) : d;
    pathEnsureTrailing(abs);
    pathNormalise(abs);
    p.incDirs.insert(abs);
    // A directory that cannot be listed adds no files; its absence is not
    // an error here (the compiler will say so if it matters), and a missing
    // start path must not stand for the working directory.
    if (isKind(abs, FileKind::Dir))
      lsFsPaths(".L", p.incFiles, &counters, {abs}, {}, {}, FileKind::File);
  }
  p.incNewest = counters.newestMtime;
  // The link to the compilation database stands for a file the build itself
  // writes at its end: no header, and no reason to build again.
  const Str database = pathJoin(projDir, kCompileCommandsName);
  if (isLink(database) && p.incFiles.erase(database) > 0) {
    p.incNewest = 0;
    for (const auto& entry : p.incFiles)
      p.incNewest = std::max(p.incNewest, static_cast<int64_t>(entry.second.mtime));
  }
}

}  // namespace

StrVec keepByComponent(const ScanMap& map, std::string_view yes) {
  StrVec out;
  if (yes.empty()) return out;
  for (const auto& entry : map)
    if (!isDirKey(entry.first) && wpMatchAnyDir(entry.first, yes)) out.push_back(entry.first);
  return out;
}

StrSet directoriesOf(const StrVec& paths) {
  StrSet out;
  for (const Str& path : paths) {
    Str dir = pathDir(path);
    pathNormalise(dir);
    pathStripTrailing(dir);
    out.insert(dir.empty() ? Str(".") : dir);
  }
  return out;
}

StrSet absoluteOf(const StrVec& paths, std::string_view projDir) {
  StrSet out;
  for (const Str& path : paths) out.insert(pathAbsolute(path, projDir));
  return out;
}

namespace {

// Lists of file names are line lists from here on, their items trimmed: a
// name that holds a line end would become two names and one with blanks at
// an end another name, so such a name is refused, by name.
bool refuseLineEnds(const ProjectState& p) {
  bool ok = true;
  for (const StrVec* list : {&p.srcMain, &p.srcHdr, &p.srcRes, &p.srcHdrPub, &p.docPub}) {
    for (const Str& path : *list) {
      if (fitsLineList(path)) continue;
      logMsg(kError,
             "Cannot build '%s': its name holds a line end or starts or ends with a blank | "
             "cwd: %s",
             visibleLineEnds(path).c_str(), currentDir().c_str());
      ok = false;
    }
  }
  return ok;
}

}  // namespace

bool selectProjectFiles(ProjectState& p) {
  VarStore& vars = configState().vars;
  filterThisProject(p);
  reportSkippedLinks(p);
  selectByType(p, vars);
  collectIncludeDirs(p, vars);
  if (!refuseLineEnds(p)) return false;
  const Str ideNot = vars.lookup("WP_IDE_NOT");
  p.ideFiles.clear();
  for (const auto& entry : p.scanAll) {
    if (isDirKey(entry.first)) continue;
    if (ideNot.empty() || !wpMatchAnyDir(entry.first, ideNot)) p.ideFiles.push_back(entry.first);
  }
  return true;
}
