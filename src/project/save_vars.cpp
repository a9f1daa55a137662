/*
 * Writes the project's derived state into the build directory as text files, one per variable,
 * each a list with one item per line. saveVars drives the work. For each architecture, saveArch
 * writes the lists suffixed with its name and publishNeeds may put a library's own needs into the
 * deploy directory. Then come the project-wide lists, the IDE include lists and flags, TXT_VARS,
 * and last LS_ARCH. Every write goes through writeStateFile, which logs a failure and may copy the
 * file under the project's ._idata_ directory. The first failed write ends the save with false.
 */
#include "project/save_vars.h"

#include <cerrno>

#include "config/config_state.h"
#include "fs/fs_change.h"
#include "fs/fs_copy.h"
#include "fs/fs_query.h"
#include "fs/fs_write.h"
#include "log/logger.h"
#include "project/arch.h"
#include "project/arch_vars.h"
#include "project/project_state.h"
#include "project/state_file.h"
#include "project/work_dirs.h"
#include "runtime/list.h"
#include "runtime/path_text.h"
#include "runtime/sys_error.h"
#include "runtime/text.h"
#include "runtime/text_file.h"

namespace {

// Both the directory whose presence in the project directory turns the inspection copies on, and
// the suffix of each copy's subdirectory and file name.
constexpr std::string_view kIdata = "._idata_";

// The copy of a state file in the project directory, for a person to read.
void copyForInspection(const Str& path) {
  // Copies made on different systems sit apart: with OS_NAME X, <build>/LS_ARCH goes to
  // <projectDir>/._idata_/._idata_-OS-X/LS_ARCH._idata_.
  const Str dir = pathJoin(pathJoin(projectState().paths.projectDir, kIdata),
                           Str(kIdata) + "-OS-" + configVars().lookup("OS_NAME"));
  const Str copy = pathJoin(dir, pathBase(path) + Str(kIdata));
  // copyFile is skipped when makeDirs fails. Either failure is only traced, never returned, so an
  // inspection copy cannot fail the save.
  const bool ok = makeDirs(dir) && copyFile(path, copy);
  logTrace('o', "cp2proj_dir/ %s : %s", ok ? "ok" : "err", copy.c_str());
}

// Gives single-value files the line-ended form of list files: "exe" becomes "exe\n", an empty
// string becomes "\n", and text already ending in a line feed is kept.
Str withLineEnd(Str text) {
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  return text;
}

// Carriage return and line feed are both separators, so text read back from a state file or a
// variable splits into its items either way.
StrVec linesOf(std::string_view text) {
  return splitItems(text, "\r\n");
}

// The system's include directories as configured, for this OS too.
Str stdIncText() {
  // The general standard directories and the ones for OS_NAME are joined with blanks.
  // ideIncludeSets splits the result into directories, while saveIde uses it whole as a prefix.
  Str text;
  listJoin(text, configVars().lookup("LS_IDE_INC_DIRS_STD"), ' ');
  listJoin(text, configVars().lookup("LS_IDE_INC_DIRS_STD_OS_" + configVars().lookup("OS_NAME")),
           ' ');
  return text;
}

// Each list goes to <LIST>-<architecture name>, so several architectures share one build
// directory. The source directories are the project's include directories followed by the
// libraries'. With deployment off the deploy lists are written empty, which overwrites whatever an
// earlier save left there.
bool saveArch(const Str& dir, const ProjectState& p, const ArchRecord& r) {
  const Str& a = r.name;
  StrVec srcDirs(p.incDirs.begin(), p.incDirs.end());
  srcDirs.insert(srcDirs.end(), r.libIncDirs.begin(), r.libIncDirs.end());
  const StrVec none;
  const std::pair<Str, Str> files[] = {
      {"ARCH_BIN_TYPE-" + a, withLineEnd(Str(binTypeText(r.binType)))},
      {"LS_DIRS_WITH_SRC-" + a, listText(srcDirs)},
      {"LS_DIRS_WITH_LIB-" + a, listText(r.libDirs)},
      {"LS_OBJ-" + a, listText(r.objs)},
      {"LS_NEED_LIBS_HDR-" + a, listText(r.needLibsHdr)},
      {"LS_NEED_LIBS-" + a, listText(r.needLibs)},
      {"LS_NEED_LIBS_STD-" + a, listText(r.needLibsStd)},
      {"LS_COMPILE_FLAGS-" + a, listText(r.compileFlags)},
      {"LS_LINK_FLAGS-" + a, listText(r.linkFlags)},
      {"LS_LINK_FLAGS_ONLY_NOLIB-" + a, listText(r.linkFlagsNoLib)},
      {"LS_LINK_FLAGS_ONLY_LIB-" + a, listText(r.linkFlagsLib)},
      {"LS_DEPLOY_BIN-" + a, listText(r.deployEnabled ? r.deployBin : none)},
      {"LS_DEPLOY_INC-" + a, listText(r.deployEnabled ? r.deployInc : none)},
      {"LS_DEPLOY_DOC-" + a, listText(r.deployEnabled ? r.deployDoc : none)},
  };
  for (const auto& [name, text] : files)
    if (!writeStateFile(pathJoin(dir, name), text)) return false;
  // LS_LINK_RUN_DIRS is written only when varArchOrPlain yields a non-empty
  // S_FLAG_LIB_RUN_DIR_PREFIX for this architecture.
  if (varArchOrPlain("S_FLAG_LIB_RUN_DIR_PREFIX", a, "").empty()) return true;
  return writeStateFile(pathJoin(dir, "LS_LINK_RUN_DIRS-" + a), listText(r.linkRunDirs));
}

// A library tells those who link it what it needs itself, beside it in the
// deploy directory, where they look for it by its name.
bool publishNeeds(const ProjectState& p, const ArchRecord& r) {
  // Returning true when nothing is published lets saveVars carry on. Publishing needs
  // N_NEED_LIBS_CLOSURE of at least 1 and a library binary type.
  if (configVars().getInt("N_NEED_LIBS_CLOSURE") < 1 || !isLibrary(r.binType)) return true;
  return writeStateFile(pathJoin(p.paths.deployDir, "LS_NEED_LIBS-" + r.name),
                        listText(r.ownNeedLibs)) &&
         writeStateFile(pathJoin(p.paths.deployDir, "LS_NEED_LIBS_STD-" + r.name),
                        listText(r.ownNeedLibsStd));
}

// The include directories an IDE needs: this project's and its
// sub-projects' (LS_IDE_INC_THIS), and those of the libraries (LS_IDE_INC_LIBS).
void ideIncludeSets(const ProjectState& p, StrSet& incThis, StrSet& incLibs, StrSet& systemInc) {
  // incLibs takes the first architecture's library include directories. With no architecture it
  // keeps what the caller passed, which is empty in saveIde.
  incThis = p.incDirs;
  if (!p.archs.empty()) incLibs = p.archs.front().libIncDirs;
  // Each sub-project's IDE lists, as its own save left them in its build directory, are merged in.
  // A sub-project without those files adds nothing.
  for (const auto& entry : p.subProjects) {
    const Str subBuild = buildDirOf(entry.first);
    Str text;
    if (readStateFile(pathJoin(subBuild, "LS_IDE_INC_THIS"), text))
      for (Str& l : linesOf(text)) incThis.insert(std::move(l));
    if (readStateFile(pathJoin(subBuild, "LS_IDE_INC_LIBS"), text))
      for (Str& l : linesOf(text)) incLibs.insert(std::move(l));
  }
  // Each library named in LS_IDE_NEED_LIBS_HDR adds its deploy include directory, given a trailing
  // slash like the other entries.
  for (const Str& lib : splitItems(configVars().lookup("LS_IDE_NEED_LIBS_HDR"), "\n\r \t|")) {
    Str dir = deployDirOf(p, lib, DeployKind::Inc);
    pathEnsureTrailing(dir);
    incLibs.insert(dir);
  }
  systemInc.clear();
  // Standard directories are normalised before insertion, so one also listed by a sub-project
  // becomes a single set entry. systemInc lets saveIde put them last.
  for (Str dir : splitItems(stdIncText(), " \t\r\n")) {
    pathNormalise(dir);
    systemInc.insert(dir);
    incLibs.insert(dir);
  }
}

bool saveIde(const Str& dir, const ProjectState& p) {
  StrSet incThis, incLibs, systemInc;
  ideIncludeSets(p, incThis, incLibs, systemInc);
  StrSet all = incThis;
  all.insert(incLibs.begin(), incLibs.end());
  // Own directories first, then the deployed ones, then the system's.
  const Str deployBase = configVars().lookup("S_DEPLOY_DIR_BASE");
  StrVec own, deployed, system;
  // A directory in systemInc counts as a system one even when it lies under S_DEPLOY_DIR_BASE. An
  // empty deploy base makes every other directory an own one. Each group keeps the set's sorted
  // order.
  for (const Str& d : all) {
    if (systemInc.count(d) > 0)
      system.push_back(d);
    else if (!deployBase.empty() && d.starts_with(deployBase))
      deployed.push_back(d);
    else
      own.push_back(d);
  }
  StrVec ordered = own;
  ordered.insert(ordered.end(), deployed.begin(), deployed.end());
  ordered.insert(ordered.end(), system.begin(), system.end());

  const Str incPrefix = varArchOrPlain("S_FLAG_SRC_INC_DIR_PREFIX", p.mainArch, "-I");
  StrVec flags;
  for (const Str& d : ordered) flags.push_back(incPrefix + d);
  const Str stdText = stdIncText();
  // Configured compile flags follow the include flags. A flag is dropped if it starts with the
  // whole standard-directory text; with no standard directories every flag is kept. In the test
  // this gives -I<root>/inc/, -I<root>/src/, -I<deploy>/inc/, -O2.
  for (Str& f : splitFlags(varAllParts("LS_COMPILE_FLAGS", p.lang, p.mainArch)))
    if (stdText.empty() || !f.starts_with(stdText)) flags.push_back(std::move(f));

  return writeStateFile(pathJoin(dir, "LS_IDE_INC_THIS"), listText(incThis)) &&
         writeStateFile(pathJoin(dir, "LS_IDE_INC_LIBS"), listText(incLibs)) &&
         writeStateFile(pathJoin(dir, "LS_IDE_INC_ALL"), listText(ordered)) &&
         writeStateFile(pathJoin(dir, "LS_IDE_COMPILE_FLAGS"), listText(flags));
}

// Shell-style NAME="value" lines: a blank line, the four project paths, another blank line, then
// the four flag prefixes, with -D, -I, -L and -l as defaults.
Str txtVars(const ProjectState& p) {
  Str text = "\n";
  for (const char* name : {"PROJ_NAME", "PROJ_DIR", "PROJ_BUILD_DIR", "PROJ_DEPLOY_DIR"})
    text += Str(name) + "=\"" + configVars().lookup(name) + "\"\n";
  text += "\n";
  const std::pair<const char*, const char*> prefixes[] = {{"S_FLAG_SRC_DEFINE_PREFIX", "-D"},
                                                          {"S_FLAG_SRC_INC_DIR_PREFIX", "-I"},
                                                          {"S_FLAG_LIB_INC_DIR_PREFIX", "-L"},
                                                          {"S_FLAG_LIB_NAME_PREFIX", "-l"}};
  for (const auto& [name, def] : prefixes)
    text += Str(name) + "=\"" + varArchOrPlain(name, p.mainArch, def) + "\"\n";
  return text;
}

}  // namespace

Str listText(const StrVec& items) {
  // Every list file ends in a line feed, even an empty one, so an empty list is still a file that
  // exists.
  if (items.empty()) return "\n";
  Str text;
  for (const Str& item : items) lineAppend(text, item);
  return text;
}

Str listText(const StrSet& items) {
  // A set is written in its sorted order.
  return listText(StrVec(items.begin(), items.end()));
}

bool writeStateFile(const Str& path, std::string_view text) {
  if (!writeIfChanged(path, text)) {
    // errno is read at once, before the logging calls can change it.
    const int error = errno;
    logMsg(kError, "Cannot write '%s': %s", path.c_str(), errorText(error).c_str());
    return false;
  }
  if (projectState().copyInternalData || debugLetterOn('I')) copyForInspection(path);
  return true;
}

bool saveVars(ProjectState& p) {
  // The flag is only ever set here, so once a ._idata_ entry is seen, copying stays on for later
  // writes.
  if (exists(pathJoin(p.paths.projectDir, kIdata))) p.copyInternalData = true;
  const Str& dir = p.paths.buildDir;
  // Per-architecture files come first, and the first failing architecture ends the save.
  for (const ArchRecord& rec : p.archs)
    if (!saveArch(dir, p, rec) || !publishNeeds(p, rec)) return false;

  // The architecture names on one blank-separated line, e.g. "_" for the single default
  // architecture of the tests.
  const Str archLine = joinVec(p.archNames, ' ');
  const std::pair<const char*, Str> files[] = {
      {"LS_RESTORE_LINKS", listText(linesOf(configVars().lookup("LS_RESTORE_LINKS")))},
      {"LS_SRC_MAIN", listText(p.srcMain)},
      {"LS_SRC_HDR", listText(p.srcHdr)},
      {"LS_SRC_RES", listText(p.srcRes)},
      {"LS_IDE_FILES", listText(p.ideFiles)},
  };
  for (const auto& [name, text] : files)
    if (!writeStateFile(pathJoin(dir, name), text)) return false;
  // LS_ARCH marks a saved project, so it is written once everything else is.
  return saveIde(dir, p) && writeStateFile(pathJoin(dir, "TXT_VARS"), txtVars(p)) &&
         writeStateFile(pathJoin(dir, "LS_ARCH"), withLineEnd(archLine));
}
