#include "config/discovery.h"

#include "config/conf_eval.h"
#include "config/config_state.h"
#include "config/environment.h"
#include "config/restore_links.h"
#include "fs/fs_change.h"
#include "fs/fs_copy.h"
#include "fs/fs_query.h"
#include "log/logger.h"
#include "patterns/fs_listing.h"
#include "patterns/path_expand.h"
#include "runtime/list.h"
#include "runtime/path_text.h"
#include "runtime/text.h"

namespace {

constexpr std::string_view kMainCandidates =
    ".kilnworks_main_conf/kilnworks_main.conf| kilnworks_main_conf/kilnworks_main.conf|"
    ".kilnworks_main_conf/tarn_main.conf| kilnworks_main_conf/tarn_main.conf|"
    ".tarn_main_conf/tarn_main.conf| tarn_main_conf/tarn_main.conf|";
constexpr std::string_view kMainFileNames = "kilnworks_main.conf|tarn_main.conf";
constexpr std::string_view kFinalFileNames = "kilnworks_main_final.conf|tarn_main_final.conf";
constexpr std::string_view kProjBases[] = {".kilnworks", "kilnworks", ".tarn", "tarn"};
constexpr std::string_view kBinSuffixes[] = {".phony", ".exe",   ".lib", ".stlib",
                                             ".shlib", ".phlib", ""};
constexpr std::string_view kProjectTypeWords = " KILNWORKS TARN RUX CMAKE BRIX MAKE NINJA ";

// The items of a name list, blanks around them dropped.
StrVec nameItems(std::string_view list) {
  return splitItems(list, "|");
}

bool hasKind(const Str& path, FileKind kind) {
  return kind == FileKind::None ? exists(path) : isKind(path, kind);
}

// The first path that NAME gives inside DIR and that has the kind wanted.
std::optional<Str> hitIn(const Str& dir, const Str& name, FileKind kind) {
  const Str candidate = pathIsAbsolute(name) ? name : pathJoin(dir, name);
  if (candidate.find_first_of("*?") == Str::npos) {
    if (hasKind(candidate, kind)) return candidate;
    return std::nullopt;
  }
  StrVec found;
  expandPathPatterns(candidate, found);
  for (const Str& f : found)
    if (hasKind(f, kind)) return f;
  return std::nullopt;
}

Str dirOfHit(const Str& hit) {
  Str dir = pathDir(hit);
  pathStripTrailing(dir);
  return dir;
}

Str initName(const LoadRequest& request) {
  return request.initConfName.empty() ? Str(kDefaultProjConfName) : request.initConfName;
}

// With --init, a project file made from the main directory's init file. Only
// a directory that another build tool already builds gets one; elsewhere
// nothing is made, and the missing file is reported by the caller. False
// when making it failed (logged here).
bool initProjectConf(const LoadRequest& request) {
  ConfPaths& p = configState().paths;
  if (!request.initRequested || exists(p.projConfPath)) return true;
  ScanMap buildFiles;
  lsFsWP(".", buildFiles, nullptr, "", kBuildFileNames, "", FileKind::File);
  if (buildFiles.empty()) return true;
  logMsg(kInfo, "New Conf: %s", p.projConfPath.c_str());
  const Str init = firstExisting(p.mainConfDir, kInitFileNames, FileKind::File);
  if (init.empty()) {
    logMsg(kError, "Cannot find proj conf init file '%s' in: %s", Str(kInitFileNames).c_str(),
           p.mainConfDir.c_str());
    return false;
  }
  logMsg(kDebug, "Using proj conf init file: %s", init.c_str());
  const Str target = initName(request);
  if (copyFile(init, target)) {
    p.initTemplate = init;
    return true;
  }
  logMsg(kError, "Cannot copy '%s' to '%s' | cwd: %s", init.c_str(), target.c_str(),
         currentDir().c_str());
  return false;
}

void pickProjectConf(const LoadRequest& request) {
  ConfPaths& p = configState().paths;
  p.projConfFile.clear();
  p.binTypeFromName.clear();
  for (std::string_view base : kProjBases) {
    for (std::string_view suffix : kBinSuffixes) {
      const Str candidate = Str(base) + Str(suffix) + ".conf";
      if (!exists(candidate)) continue;
      p.projConfFile = candidate;
      p.binTypeFromName = Str(suffix.empty() ? suffix : suffix.substr(1));
      break;
    }
    if (!p.projConfFile.empty()) break;
  }
  if (p.projConfFile.empty()) p.projConfFile = initName(request);
  p.projConfPath = pathJoin(currentDir(), p.projConfFile);
}

// The main configuration directory: named by the environment, found upward,
// or in the home directory.
bool findMainConfDir() {
  ConfigState& cs = configState();
  ConfPaths& p = cs.paths;
  const Str fromEnv = envGet("KILNWORKS_CONF_MAIN_DIR");
  Str candidates;
  if (!fromEnv.empty()) {
    logMsg(kInfo, "Using Conf Main Dir '%s'", fromEnv.c_str());
    for (const Str& name : nameItems(kMainFileNames))
      listJoin(candidates, pathJoin(fromEnv, name), '|');
  } else {
    candidates = Str(kMainCandidates);
  }
  Str places = currentDir() + " (up to root)";
  std::optional<Str> dir = findUpward(candidates, "");
  if (!dir) {
    const Str home = cs.vars.lookup("_HOME_");
    for (const Str& name : nameItems(candidates)) {
      if (home.empty()) break;
      if (auto hit = hitIn(home, name, FileKind::File)) {
        dir = dirOfHit(*hit);
        break;
      }
    }
    places += " or " + home;
  }
  // Last, the default installed with the program. A tree that carries no
  // configuration of its own builds into its top-level project's directory.
  bool installed = false;
  if (!dir && fromEnv.empty()) {
    for (const Str& d : installedConfDirs()) {
      places += " or " + d;
      if (!dir && !firstExisting(d, kMainFileNames, FileKind::File).empty()) {
        dir = d;
        installed = true;
      }
    }
  }
  if (!dir) {
    logMsg(kError, "Cannot find main conf dir '%s' in %s", "kilnworks_main_conf/|tarn_main_conf/",
           places.c_str());
    return false;
  }
  p.mainConfDir = *dir;
  pathStripTrailing(p.mainConfDir);
  logMsg(kDebug, "Using main conf dir: %s", p.mainConfDir.c_str());
  cs.vars.set("CONF_MAIN_DIR", p.mainConfDir);
  Str tree = installed ? envGet("KILNWORKS_E_TOP_CWD") : pathDir(p.mainConfDir);
  if (tree.empty()) tree = currentDir();
  pathStripTrailing(tree);
  cs.vars.set("CONF_TREE_DIR", tree);
  return true;
}

bool readOrReport(const Str& path) {
  if (readConfFile(path)) return true;
  logMsg(kError, "Conf file %s", path.c_str());
  return false;
}

}  // namespace

StrVec installedConfDirs() {
  const Str exeDir = ownExeDir();
  if (exeDir.empty()) return {};
  StrVec out;
  for (const char* rel :
       {"../share/kilnworks/kilnworks_main_conf", "share/kilnworks/kilnworks_main_conf"}) {
    Str d = pathJoin(exeDir, rel);
    pathNormalise(d);
    out.push_back(d);
  }
  return out;
}

std::optional<Str> findUpward(std::string_view names, std::string_view start, FileKind kind) {
  Str dir = start.empty() || start == "." ? currentDir() : Str(start);
  if (dir.empty() || !isKind(dir, FileKind::Dir)) return std::nullopt;
  pathNormalise(dir);
  pathStripTrailing(dir);
  const StrVec items = nameItems(names);
  for (;;) {
    for (const Str& name : items) {
      if (auto hit = hitIn(dir, name, kind)) return dirOfHit(*hit);
    }
    if (dir == "/" || dir.empty()) return std::nullopt;
    Str parent = pathDir(dir);
    pathStripTrailing(parent);
    if (parent == dir) return std::nullopt;
    dir = parent;
  }
}

bool locateProjectDir(bool& changedDir) {
  changedDir = false;
  const Str here = currentDir();
  // Paths are normalised with a backslash read as a separator, so a
  // directory whose name holds one could never be found again.
  if (here.find('\\') != Str::npos) {
    logMsg(kError, "Cannot work in '%s': a backslash in a path is read as a separator",
           here.c_str());
    return false;
  }
  const std::optional<Str> dir = findUpward(kProjConfNames, here);
  if (!dir) {
    logMsg(kError, "Cannot find project conf file '%s' starting here: %s (up to root)",
           Str(kProjConfNames).c_str(), here.c_str());
    return false;
  }
  if (*dir == here) return true;
  if (!changeDir(*dir)) {
    logMsg(kError, "Cannot chdir to: %s", dir->c_str());
    return false;
  }
  logMsg(kDebug, "chdir %s", dir->c_str());
  changedDir = true;
  return true;
}

bool loadConfiguration(const LoadRequest& request, Str& projectDir) {
  ConfigState& cs = configState();
  ConfPaths& p = cs.paths;
  VarStore& vars = cs.vars;
  setExtraKeepList(kProjectTypeWords);
  if (!findMainConfDir()) return false;

  p.mainConfFile = firstExisting(p.mainConfDir, kMainFileNames, FileKind::File);
  if (p.mainConfFile.empty()) {
    logMsg(kError, "Cannot find main conf file '%s' in: %s", Str(kMainFileNames).c_str(),
           p.mainConfDir.c_str());
    return false;
  }
  logMsg(kDebug, "Using main conf file: %s", p.mainConfFile.c_str());
  p.mainFinalConfFile = firstExisting(p.mainConfDir, kFinalFileNames, FileKind::File);
  if (!p.mainFinalConfFile.empty())
    logMsg(kDebug, "Using main final conf file: %s", p.mainFinalConfFile.c_str());

  if (!readOrReport(p.mainConfFile)) return false;
  if (request.topLevel) logMsg(kDebug, "CONF_MAIN_DIR = '%s'", p.mainConfDir.c_str());
  if (applyRestoreLinks(p.mainConfDir)) vars.set("CONF_MAIN_DIR", p.mainConfDir);
  applyRestoreLinks(projectDir);

  pickProjectConf(request);
  if (!initProjectConf(request)) return false;
  if (!isKind(p.projConfPath, FileKind::File)) {
    logMsg(kError, "Cannot find in current dir '%s' : project conf file '%s'", currentDir().c_str(),
           Str(kProjConfNames).c_str());
    return false;
  }
  logMsg(kDebug, "Using proj conf: %s", p.projConfPath.c_str());
  if (!p.binTypeFromName.empty()) vars.set("PROJ_BIN_TYPE", p.binTypeFromName);
  if (!readOrReport(p.projConfPath)) return false;
  if (isKind(p.mainFinalConfFile, FileKind::File) && !readOrReport(p.mainFinalConfFile))
    return false;

  if (applyRestoreLinks(p.mainConfDir)) vars.set("CONF_MAIN_DIR", p.mainConfDir);
  applyRestoreLinks(projectDir);
  return true;
}
