#include "deps/dep_exchange.h"

#include <algorithm>

#include "config/config_state.h"
#include "deps/dep_maps.h"
#include "log/logger.h"
#include "project/project_state.h"
#include "project/save_vars.h"
#include "project/state_file.h"
#include "project/work_dirs.h"
#include "runtime/list.h"
#include "runtime/path_text.h"
#include "runtime/text.h"

namespace {

// How the dependency maps are built and changed: shown with -D d, not by -v alone.
constexpr TraceKey kDepsTrace = letterOnly('d');

Str projName() {
  return configState().vars.lookup("PROJ_NAME");
}

// The relation of one line, or false when the line says nothing usable.
bool parseRelation(std::string_view raw, Str& name, Str& value) {
  std::string_view l = trimBoth(raw);
  if (l.empty() || l.starts_with("//") || l.starts_with("#")) return false;
  for (std::string_view comment : {" // ", " # "}) {
    const size_t at = l.find(comment);
    if (at != std::string_view::npos) l = trimBoth(l.substr(0, at));
  }
  if (l.empty()) return false;
  const size_t bar = l.find('|');
  if (bar != std::string_view::npos) l = trimBoth(l.substr(bar + 1));
  const size_t colon = l.find(':');
  if (colon == std::string_view::npos) return false;
  name = Str(trimBoth(l.substr(0, colon)));
  value = Str(trimBoth(l.substr(colon + 1)));
  return !name.empty() && !value.empty() && name.find('/') == Str::npos &&
         value.find('/') == Str::npos;
}

}  // namespace

bool depsExport(const ProjectState& p) {
  const DepsState& d = depsState();
  StrVec lines;
  for (const Str& text : {printDeps(d.projectNeeds), printDeps(d.parentOf), printDeps(d.needs)}) {
    size_t pos = 0;
    Str line;
    while (nextLine(text, pos, line)) {
      const std::string_view t = trimBoth(line);
      if (!t.empty()) lines.emplace_back(t);
    }
  }
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  const Str text = listText(lines);
  logTraceLines(kDepsTrace, "deps exp:", text);
  return writeStateFile(pathJoin(p.paths.buildDir, kDepsFileName), text);
}

bool importDepLine(const ProjectState& p, std::string_view name, std::string_view value,
                   std::string_view source) {
  DepsState& d = depsState();
  const Str P = projName(), N(name), V(value);
  // A sub-project S writes "X : S" for each of its own sub-projects X: X lives
  // inside S. Only such a line says that; "S : core" from S's own file says
  // that S needs its sibling core, and must order S after core.
  const bool livesInside =
      source.empty() ? inList(value, p.subProjectNames) : (value == source && name != source);
  if (livesInside) {
    // A project inside S named like this project or like another of its
    // sub-projects would share that one's node and directories. A phony
    // project has no outputs or deploy directory of its own, so there the
    // name is S's library named like the tree (PROJ_BIN_NAME), which the
    // remix hands to those who need it.
    if (N == P && p.projBinType != BinType::Phony) {
      logMsg(kError, "Same name '%s' for this project in '%s' and a project inside SubProj '%s'",
             N.c_str(), p.paths.projectDir.c_str(), V.c_str());
      return false;
    }
    auto sibling = p.subProjects.find(N);
    if (sibling != p.subProjects.end() && N != V) {
      logMsg(kError,
             "Same name '%s' for the sub-project in SubDir '%s' and a project inside SubProj '%s'",
             N.c_str(), sibling->second.c_str(), V.c_str());
      return false;
    }
    logTrace(kDepsTrace, "%s deps i PP1 | %s : %s", P.c_str(), N.c_str(), V.c_str());
    const bool ok = setDepValue(d.providerOf, N, V, "imp");
    logTrace(kDepsTrace, "%s deps i PP2 | %s : %s", P.c_str(), N.c_str(), P.c_str());
    return setDepValue(d.parentOf, N, P, "imp") && ok;
  }
  if (inList(name, p.projectNames)) {
    logTrace(kDepsTrace, "%s deps i NNN | %s : %s", P.c_str(), N.c_str(), V.c_str());
    return addDepItems(d.needs, N, V, "imp");
  }
  logTrace(kDepsTrace, "imp deps drop i | %s : %s", N.c_str(), V.c_str());
  return true;
}

bool importWantLine(const ProjectState& p, std::string_view name, std::string_view value) {
  const Str P = projName(), N(name), V(value);
  if (inList(name, p.projectNames)) {
    logTrace(kDepsTrace, "%s deps u NNN | %s : %s", P.c_str(), N.c_str(), V.c_str());
    return addDepItems(depsState().needs, N, V, "WDO");
  }
  logTrace(kDepsTrace, "imp deps drop u | %s : %s", N.c_str(), V.c_str());
  return true;
}

bool depsImport(const ProjectState& p, std::string_view text, char mode, std::string_view source) {
  if (text.empty()) return true;
  logTraceLines(kDepsTrace, "deps imp:", text);
  bool ok = true;
  size_t pos = 0;
  Str line, name, value;
  while (nextLine(text, pos, line)) {
    const std::string_view t = trimBoth(line);
    if (t.empty() || t.starts_with("//") || t.starts_with("#")) continue;
    if (!parseRelation(line, name, value)) {
      logTrace(kDepsTrace, "line drop > %s <", line.c_str());
      continue;
    }
    ok = (mode == 'u' ? importWantLine(p, name, value) : importDepLine(p, name, value, source)) &&
         ok;
  }
  return ok;
}

bool depsCatch(const ProjectState& p) {
  bool ok = true;
  for (const auto& entry : p.subProjects) {
    Str text;
    readStateFile(pathJoin(buildDirOf(entry.first), kDepsFileName), text, kMaxExchangeBytes, "n");
    ok = depsImport(p, text, 'i', entry.first) && ok;
  }
  const Str want(trimBoth(configState().vars.lookup("TXT_WANT_DEP_ORDER")));
  if (!want.empty()) ok = depsImport(p, want, 'u', {}) && ok;
  return ok;
}
