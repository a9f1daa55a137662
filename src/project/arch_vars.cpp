#include "project/arch_vars.h"

#include <map>
#include <optional>

#include "config/config_state.h"
#include "fs/fs_query.h"
#include "log/logger.h"
#include "patterns/path_expand.h"
#include "patterns/wildcard.h"
#include "project/arch.h"
#include "project/bin_type.h"
#include "project/project_state.h"
#include "project/work_dirs.h"
#include "runtime/list.h"
#include "runtime/path_text.h"
#include "runtime/text.h"
#include "runtime/text_file.h"

namespace {

constexpr std::string_view kLibSeps = "\n\r \t|";

// The names of STEM, STEM_ARCH_<arch> and STEM_OS_<os>, in that order.
StrVec libNames(const Str& stem, const Str& arch) {
  Str joined;
  for (const Str& name :
       {stem, stem + "_ARCH_" + arch, stem + "_OS_" + configVars().lookup("OS_NAME")})
    listJoin(joined, configVars().lookup(name), ' ');
  return splitItems(joined, kLibSeps);
}

void collectNeededLibs(ProjectState& p, ArchRecord& rec) {
  const char* arch = rec.name.c_str();
  for (const Str& lib : libNames("LS_NEED_LIBS_HDR", rec.name)) {
    rec.needLibsHdr.insert(lib);
    if (!p.depLibNames.insert(lib).second)
      logTrace('v', "arch %s / duplicate dep lib HDR: %s", arch, lib.c_str());
  }
  for (const Str& lib : libNames("LS_NEED_LIBS", rec.name)) {
    rec.needLibs.push_back(lib);
    if (!p.depLibNames.insert(lib).second)
      logTrace('v', "arch %s / duplicate dep lib: %s", arch, lib.c_str());
  }
  StrSet seen = p.depLibNames;
  for (const Str& lib : libNames("LS_NEED_LIBS_STD", rec.name)) {
    rec.needLibsStd.push_back(lib);
    if (!seen.insert(lib).second)
      logTrace('v', "arch %s / duplicate dep lib STD: %s", arch, lib.c_str());
  }
}

// What a library of the tree says it needs itself: the list file LIST
// (LS_NEED_LIBS-<arch> or LS_NEED_LIBS_STD-<arch>) in its deploy directory,
// written when it saved its lists. Empty when there is none (yet).
std::optional<StrVec> publishedNeeds(const Str& lib, const Str& list, const Str& arch) {
  Str text;
  if (!readTextFile(pathJoin(deployDirOf(lib), list + "-" + arch), text)) return std::nullopt;
  return splitItems(text, kLibSeps);
}

// A library of the system that -lNAME may find instead, or empty.
Str systemLibrary(const Str& name) {
  StrVec dirs;
  expandPathPatterns("/usr/lib/*-linux-gnu|/lib/*-linux-gnu", dirs);
  dirs.insert(dirs.begin(), {"/usr/local/lib", "/usr/lib64", "/lib64"});
  dirs.insert(dirs.end(), {"/usr/lib", "/lib"});
  for (const Str& dir : dirs)
    for (const BinType type : {BinType::ShLib, BinType::StLib})
      if (const Str f = pathJoin(dir, binFileName(name, type)); exists(f)) return f;
  return {};
}

// A needed library that no project of the tree has saved: a typing error,
// or a system library in the wrong list. Only a sub-project of this project
// may not have saved yet (it is built after the scan).
void warnUnknownLib(const ProjectState& p, const Str& lib) {
  if (p.subProjects.count(lib) > 0) return;
  const Str sys = systemLibrary(lib);
  logMsg(kWarning,
         "LS_NEED_LIBS names '%s', but no project of this tree makes that library (nothing in "
         "'%s'); -l%s links %s (a system library belongs in LS_NEED_LIBS_STD)",
         lib.c_str(), deployDirOf(lib).c_str(), lib.c_str(),
         sys.empty() ? "nothing found in the system's library directories"
                     : ("the system's " + sys).c_str());
}

// Walks the needs of LIB depth first, its own needs last first, and appends
// it after them: reversed, the walk lists every library before those it needs.
void walkNeeds(const ProjectState& p, const Str& lib, const Str& arch, StrSet& seen,
               StrVec& order) {
  if (!seen.insert(lib).second) return;
  const std::optional<StrVec> needs = publishedNeeds(lib, "LS_NEED_LIBS", arch);
  if (!needs) warnUnknownLib(p, lib);
  if (needs)
    for (auto it = needs->rbegin(); it != needs->rend(); ++it) walkNeeds(p, *it, arch, seen, order);
  order.push_back(lib);
}

// A static library names what it needs but does not hold it, so whoever
// links it must link that too: the needed libraries become their closure,
// each before every library it needs (the order a one-pass linker wants),
// the configuration's order kept where the needs leave a choice. The system
// libraries they need come after this project's own.
void closeNeededLibs(ProjectState& p, ArchRecord& rec) {
  StrSet seen = {projDeployName(p)};
  StrVec order;
  for (auto it = rec.needLibs.rbegin(); it != rec.needLibs.rend(); ++it)
    walkNeeds(p, *it, rec.name, seen, order);
  rec.needLibs.assign(order.rbegin(), order.rend());
  StrSet stdSeen(rec.needLibsStd.begin(), rec.needLibsStd.end());
  for (const Str& lib : rec.needLibs) {
    p.depLibNames.insert(lib);
    for (const Str& s : publishedNeeds(lib, "LS_NEED_LIBS_STD", rec.name).value_or(StrVec{}))
      if (stdSeen.insert(s).second) rec.needLibsStd.push_back(s);
  }
}

Str dirWithSlash(Str dir) {
  pathEnsureTrailing(dir);
  pathNormalise(dir);
  return dir;
}

void libraryDirsAndNames(ProjectState& p, ArchRecord& rec) {
  const bool linked = !p.archs.empty() && (p.archs.front().binType == BinType::Exe ||
                                           p.archs.front().binType == BinType::ShLib);
  if (linked) {
    for (const Str& lib : rec.needLibs)
      p.pullShlibs.push_back(
          pathJoin(deployDirOf(p, lib, DeployKind::Lib), binFileName(lib, BinType::ShLib)));
  }
  for (const Str& lib : rec.needLibsHdr)
    rec.libIncDirs.insert(dirWithSlash(deployDirOf(p, lib, DeployKind::Inc)));
  for (const Str& lib : rec.needLibs) {
    rec.libIncDirs.insert(dirWithSlash(deployDirOf(p, lib, DeployKind::Inc)));
    rec.libDirs.insert(dirWithSlash(deployDirOf(p, lib, DeployKind::Lib)));
    rec.linkLibNames.push_back(lib);
  }
  rec.linkLibNames.insert(rec.linkLibNames.end(), rec.needLibsStd.begin(), rec.needLibsStd.end());
}

// The macro name a shared library's sources see: the project name with
// every byte that cannot stand in a C identifier made an underscore.
Str exportsMacro(std::string_view projName) {
  Str name;
  for (char c : projName) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    name.push_back(word ? c : '_');
  }
  return name + "_EXPORTS";
}

// The flag files are read as response files (@file): a path from the tree
// is escaped so that blanks, quotes and backslashes in its name stay in it.
void flags(const ProjectState& p, ArchRecord& rec) {
  if (rec.binType == BinType::ShLib)
    rec.compileFlags.push_back(rec.defPrefix + exportsMacro(projBinName()));
  for (const Str& dir : p.incDirs)
    rec.compileFlags.push_back(rec.srcIncPrefix + responseFileWord(dir));
  for (const Str& dir : rec.libIncDirs)
    rec.compileFlags.push_back(rec.srcIncPrefix + responseFileWord(dir));
  for (Str& f : splitFlags(varAllParts("LS_COMPILE_FLAGS", p.lang, rec.name)))
    rec.compileFlags.push_back(std::move(f));
  for (const Str& dir : rec.libDirs)
    rec.linkFlagsLib.push_back(rec.libIncPrefix + responseFileWord(dir));
  for (const Str& lib : rec.linkLibNames)
    rec.linkFlagsLib.push_back(rec.libNamePrefix + responseFileWord(lib));
  // Where a program finds the shared libraries at run time: written here,
  // before any link, so that a link's flags never change under it.
  const Str runPrefix = varArchOrPlain("S_FLAG_LIB_RUN_DIR_PREFIX", rec.name, "");
  if (!runPrefix.empty())
    for (const Str& dir : rec.libDirs) rec.linkRunDirs.push_back(runPrefix + responseFileWord(dir));
  rec.linkFlagsNoLib = splitFlags(varAllParts("LS_LINK_FLAGS", p.lang, rec.name));
  rec.linkFlags = rec.linkFlagsNoLib;
  rec.linkFlags.insert(rec.linkFlags.end(), rec.linkFlagsLib.begin(), rec.linkFlagsLib.end());
}

// One object per main source, named after the source's file name. Two
// sources of the same name in different directories would share an object
// and one would silently replace the other in the binary, so that fails.
bool objects(const ProjectState& p, ArchRecord& rec) {
  std::map<Str, Str> sourceOf;
  for (const Str& src : rec.srcMain) {
    const Str obj = objectPathOf(p, rec.objDir, src);
    auto [it, isNew] = sourceOf.emplace(obj, src);
    if (!isNew) {
      logMsg(kError, "Two sources map to one object '%s': '%s' and '%s'", obj.c_str(),
             it->second.c_str(), src.c_str());
      return false;
    }
    rec.objs.push_back(obj);
  }
  return true;
}

StrVec absoluteAll(const StrVec& paths, const Str& projDir) {
  StrVec out;
  for (const Str& path : paths) out.push_back(pathAbsolute(path, projDir));
  return out;
}

bool deployItems(const ProjectState& p, ArchRecord& rec) {
  if (p.skipDeployArchs.count(rec.name) > 0 ||
      p.skipDeployBinTypes.count(Str(binTypeText(rec.binType))) > 0) {
    rec.deployEnabled = false;
    return true;
  }
  rec.deployEnabled = true;
  if (!isPhony(rec.binType)) rec.deployBin.push_back(pathJoin(rec.objDir, rec.binFile));
  const Str& projDir = p.paths.projectDir;
  rec.deployInc = absoluteAll(p.srcHdrPub, projDir);
  rec.deployDoc = absoluteAll(p.docPub, projDir);
  const Str hdrRoot = configVars().lookup("WP_PUB_HDR_ROOT");
  const Str docRoot = configVars().lookup("WP_PUB_DOC_ROOT");
  StrSet names;
  if (hdrRoot.empty() && docRoot.empty()) {
    // Headers and documents land in directories of file names only.
    for (const StrVec* list : {&rec.deployInc, &rec.deployDoc}) {
      for (const Str& path : *list) {
        const Str name = pathBase(path);
        if (names.insert(name).second) continue;
        logMsg(kError, "Refusing to deploy duplicate file name '%s'", name.c_str());
        return false;
      }
    }
    return true;
  }
  // Each keeps its path below its root directory, in the directory of its kind.
  const std::pair<const StrVec*, const Str*> kinds[] = {{&p.srcHdrPub, &hdrRoot},
                                                        {&p.docPub, &docRoot}};
  for (const auto& [list, root] : kinds) {
    names.clear();
    for (const Str& path : *list) {
      const Str dest(wpPathBelowDir(path, *root));
      if (names.insert(dest).second) continue;
      logMsg(kError, "Refusing to deploy duplicate file name '%s'", dest.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

StrVec splitFlags(std::string_view text) {
  Str t(text);
  normaliseSeparators(t, " \t\r\n");
  Str marked;
  marked.reserve(t.size());
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == ' ' && i + 1 < t.size() && t[i + 1] == '-')
      marked.push_back('\n');
    else
      marked.push_back(t[i]);
  }
  StrVec out;
  size_t pos = 0;
  Str item;
  while (nextItem(marked, pos, item, "\r\n")) out.push_back(item);
  return out;
}

bool splitArchVars(ProjectState& p, int64_t index) {
  if (index < 0 || index >= static_cast<int64_t>(p.archs.size())) {
    logMsg(kError, "wrong arch idx %lli", static_cast<long long>(index));
    return false;
  }
  ArchRecord& rec = p.archs[static_cast<size_t>(index)];
  const Str projName = projBinName();
  const bool noSources = rec.srcMain.empty();
  rec.binBase = noSources ? "_phony_no_src" : archBinName(p, projName, rec.name);
  rec.binFile = noSources ? "_phony_no_src" : binFileName(rec.binBase, rec.binType);
  rec.objDir = objDirOf(p.paths, rec.name);
  rec.defPrefix = varArchOrPlain("S_FLAG_SRC_DEFINE_PREFIX", rec.name, "-D");
  rec.srcIncPrefix = varArchOrPlain("S_FLAG_SRC_INC_DIR_PREFIX", rec.name, "-I");
  rec.libIncPrefix = varArchOrPlain("S_FLAG_LIB_INC_DIR_PREFIX", rec.name, "-L");
  rec.libNamePrefix = varArchOrPlain("S_FLAG_LIB_NAME_PREFIX", rec.name, "-l");
  collectNeededLibs(p, rec);
  rec.ownNeedLibs = rec.needLibs;
  rec.ownNeedLibsStd = rec.needLibsStd;
  if (configVars().getInt("N_NEED_LIBS_CLOSURE") >= 1) closeNeededLibs(p, rec);
  libraryDirsAndNames(p, rec);
  flags(p, rec);
  return objects(p, rec) && deployItems(p, rec);
}

bool verifyArchs(const ProjectState& p) {
  bool ok = p.archs.size() == p.archNames.size();
  for (size_t i = 0; ok && i < p.archs.size(); ++i)
    ok = p.archs[i].used && p.archs[i].name == p.archNames[i];
  if (!ok)
    logMsg(kError, "The architectures prepared do not match the list LS_ARCH '%s'",
           p.archList.c_str());
  return ok;
}
