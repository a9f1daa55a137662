#include "project/init_tree.h"

#include <fcntl.h>

#include <map>
#include <optional>

#include "config/config_state.h"
#include "config/discovery.h"
#include "fs/fs_query.h"
#include "fs/fs_write.h"
#include "log/logger.h"
#include "patterns/fs_listing.h"
#include "patterns/text_pattern.h"
#include "patterns/wildcard.h"
#include "project/bin_type.h"
#include "project/project_state.h"
#include "runtime/list.h"
#include "runtime/path_text.h"
#include "runtime/text.h"
#include "runtime/text_file.h"
#include "runtime/unique_fd.h"

namespace {

// What the listing tells of one directory (relative, "" for the project).
struct DirFacts {
  bool buildFile = false;
  bool projFile = false;
  bool includeDir = false;  ///< it has an include/ directory
  StrVec headers;           ///< the headers directly in it
  StrVec sources;           ///< the main sources whose nearest project this is
};

// What a directory's project is to be.
struct Plan {
  std::optional<BinType> type;  ///< none: no project file
  StrVec mains;                 ///< sources that define main
  StrVec headers;               ///< a library's public headers when it has no include/

  // A static library is written "lib", the form people write by hand.
  Str typeWord() const {
    return type == BinType::StLib ? Str("lib") : type ? Str(binTypeText(*type)) : Str();
  }
};

Str parentOf(const Str& rel) {
  const size_t slash = rel.rfind('/');
  return slash == Str::npos ? Str() : rel.substr(0, slash);
}

bool below(const Str& dir, const Str& top) {
  return top.empty() ? !dir.empty() : dir.size() > top.size() && dir.starts_with(top + "/");
}

// The nearest directory at or above DIR that is a project.
Str ownerOf(Str dir, const std::map<Str, DirFacts>& projects) {
  while (!dir.empty() && projects.count(dir) == 0) dir = parentOf(dir);
  return dir;
}

// The template's text with the plan's settings in place of its binary type.
Str projectText(const Str& templ, const Plan& plan, const Str& libs) {
  Str extra = "PROJ_BIN_TYPE = " + plan.typeWord() + "\n";
  if (plan.type == BinType::Exe && !libs.empty()) extra += "LS_NEED_LIBS = '" + libs + "'\n";
  if (!plan.headers.empty()) extra += "WP_SRC_HDR_PUB_YES = '" + joinVec(plan.headers, '|') + "'\n";
  if (plan.mains.size() > 1)
    extra += "# Several programs (" + joinVec(plan.mains, ' ') +
             "): give each a directory and a project of its own.\n";
  Str out;
  bool placed = false;
  size_t pos = 0;
  Str line;
  while (nextLine(templ, pos, line)) {
    if (trimStart(line).starts_with("PROJ_BIN_TYPE")) {
      if (!placed) out += extra;
      placed = true;
      continue;
    }
    out += line + "\n";
  }
  return placed ? out : extra + out;
}

// Creates PATH holding TEXT unless anything of that name exists.
bool createNew(const Str& path, const Str& text) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  return fd.ok() && writeAll(fd.get(), text);
}

}  // namespace

bool initProjectTree(ProjectState& project, std::string_view initConfName) {
  VarStore& vars = configState().vars;
  const ConfPaths& paths = configState().paths;
  const Str& projDir = project.paths.projectDir;
  const Str srcYes = vars.lookup("WP_SRC_MAIN_YES"), testDirs = vars.lookup("WP_TEST_DIR");
  const Str testSrc = vars.lookup("WP_TEST_SRC"), projYes = vars.lookup("WP_PROJ_DIR_YES");
  const Str mainLine = vars.lookup("TXT_MAIN_LINE"), hdrYes = vars.lookup("WP_SRC_HDR_YES");

  ScanMap files;
  lsFsWP("R", files, nullptr, "", "", vars.lookup("WP_SCAN_NOT"), FileKind::File);
  std::map<Str, DirFacts> dirs;
  StrVec sources;
  for (const auto& entry : files) {
    const Str& key = entry.first;
    const Str dir = parentOf(key), name = pathBase(key);
    DirFacts& facts = dirs[dir];
    if (wpMatch(name, kBuildFileNames)) facts.buildFile = true;
    if (!projYes.empty() && wpMatch(name, projYes)) facts.projFile = true;
    if (!srcYes.empty() && wpMatch(name, srcYes)) sources.push_back(key);
    if (!hdrYes.empty() && wpMatch(name, hdrYes)) facts.headers.push_back(name);
    for (Str up = dir; !up.empty(); up = parentOf(up))
      if (pathBase(up) == "include") dirs[parentOf(up)].includeDir = true;
  }
  // The projects: this one, directories with a project file, and those
  // another tool builds, except tests.
  std::map<Str, DirFacts> projects;
  projects[""] = {};
  for (const auto& [dir, facts] : dirs) {
    const bool tests = !testDirs.empty() && wpMatchAnyDir(dir, testDirs);
    if (facts.projFile || (facts.buildFile && !tests)) projects[dir] = facts;
  }
  for (const Str& src : sources) {
    const Str owner = ownerOf(parentOf(src), projects);
    const Str rel = owner.empty() ? src : src.substr(owner.size() + 1);
    if (!testSrc.empty() && wpAllow(rel, testSrc, "")) continue;
    projects[owner].sources.push_back(src);
  }

  std::map<Str, Plan> plans;
  Str libs;
  for (const auto& [dir, facts] : projects) {
    Plan& plan = plans[dir];
    bool projectsBelow = false, sourcesBelow = !facts.sources.empty();
    for (const auto& [other, otherFacts] : projects) {
      if (!below(other, dir)) continue;
      projectsBelow = true;
      if (!otherFacts.sources.empty()) sourcesBelow = true;
    }
    Str line;
    for (const Str& src : facts.sources)
      if (textFindLineInFile(pathJoin(projDir, src), mainLine, "", 0, line))
        plan.mains.push_back(src);
    if (!sourcesBelow) continue;
    plan.type = projectsBelow || plan.mains.size() > 1 ? BinType::Phony
                : plan.mains.empty()                   ? BinType::StLib
                                                       : BinType::Exe;
    if (plan.type != BinType::StLib) continue;
    listJoin(libs, pathBase(dir.empty() ? projDir : dir), ' ');
    // Without an include/ directory the headers beside the library's top
    // are its interface (as zlib.h is).
    if (!facts.includeDir && !facts.headers.empty()) plan.headers = facts.headers;
  }

  Str templ;
  if (!readTextFile(firstExisting(paths.mainConfDir, kInitFileNames, FileKind::File), templ))
    templ.clear();
  bool ok = true;
  for (const auto& [dir, plan] : plans) {
    // This project's file exists already: rewritten only when --init just
    // made it from the template, which knew nothing of the tree.
    if (dir.empty() && (paths.initTemplate.empty() || !plan.type)) continue;
    if (!plan.type || (!dir.empty() && projects[dir].projFile)) continue;
    const Str path =
        dir.empty() ? paths.projConfPath : pathJoin(pathJoin(projDir, dir), Str(initConfName));
    const Str text = projectText(templ, plan, libs);
    if (!(dir.empty() ? writeIfChanged(path, text) : createNew(path, text))) {
      logMsg(kError, "Cannot write the project file '%s' | cwd: %s", path.c_str(),
             currentDir().c_str());
      ok = false;
      continue;
    }
    logMsg(kInfo, "Wrote %s: PROJ_BIN_TYPE = %s%s", path.c_str(), plan.typeWord().c_str(),
           plan.type == BinType::Exe && !libs.empty() ? (", LS_NEED_LIBS = '" + libs + "'").c_str()
                                                      : "");
    if (dir.empty()) {
      vars.set("PROJ_BIN_TYPE", plan.typeWord());
      ok = settleProjBinType(project) && ok;
    }
  }
  return ok;
}
