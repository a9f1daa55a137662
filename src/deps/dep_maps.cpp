#include "deps/dep_maps.h"

#include <cstdarg>

#include "config/config_state.h"
#include "deps/dep_exchange.h"
#include "log/duration.h"
#include "log/logger.h"
#include "project/bin_type.h"
#include "project/project_state.h"
#include "runtime/clock.h"
#include "runtime/list.h"

namespace {

// How the dependency maps are built and changed: shown with -D d, not by -v alone.
constexpr TraceKey kDepsTrace = letterOnly('d');

Str projName() {
  return configState().vars.lookup("PROJ_NAME");
}

StrVec itemsOf(std::string_view items) {
  return splitItems(items, kBarSeps);
}

Str joined(const StrSet& set) {
  Str out;
  for (const Str& s : set) listJoin(out, s, ' ');
  return out;
}

}  // namespace

bool setDepValue(DepValueMap& map, std::string_view key, std::string_view value,
                 std::string_view tag) {
  if (key.empty() || value.empty()) return true;
  const Str k(key), v(value), t(tag);
  if (key == value) {
    logTrace(kDepsTrace, "%s deps drop eq | %s : %s", t.c_str(), k.c_str(), v.c_str());
    return true;
  }
  auto it = map.find(k);
  if (it != map.end() && it->second != v)
    logTrace(kDepsTrace, "%s deps drop repl | %s : %s -- %s", t.c_str(), k.c_str(), v.c_str(),
             it->second.c_str());
  map[k] = v;
  return true;
}

bool addDepItems(DepSetMap& map, std::string_view key, std::string_view items,
                 std::string_view tag) {
  if (key.empty() || items.empty()) return true;
  const Str k(key), t(tag);
  for (const Str& item : itemsOf(items)) {
    if (item == k) {
      logTrace(kDepsTrace, "%s deps drop eq | %s : %s", t.c_str(), k.c_str(), item.c_str());
      continue;
    }
    map[k].insert(item);
  }
  return true;
}

bool closeDeps(DepSetMap& map) {
  for (bool changed = true; changed;) {
    changed = false;
    for (auto& [key, set] : map) {
      const StrSet before = set;
      for (const Str& dep : before) {
        if (dep == key) continue;
        auto it = map.find(dep);
        if (it != map.end()) set.insert(it->second.begin(), it->second.end());
      }
      if (set.size() != before.size()) changed = true;
    }
  }
  return true;
}

Str depCycles(const DepSetMap& map) {
  Str out;
  for (const auto& [key, set] : map)
    if (set.count(key) > 0) listJoin(out, key, ' ');
  return out;
}

Str printDeps(const DepSetMap& map) {
  Str out;
  for (const auto& [key, set] : map) out += key + " : " + joined(set) + "\n";
  return out;
}

Str printDeps(const DepValueMap& map) {
  Str out;
  for (const auto& [key, value] : map) out += key + " : " + value + "\n";
  return out;
}

bool checkDeps(DepSetMap& map, bool apply, std::string_view label, StrSet* reported) {
  DepSetMap copy = map;
  if (copy.size() != map.size()) return false;
  const Str before = printDeps(copy);
  const bool closed = closeDeps(copy);
  const Str after = printDeps(copy);
  if (before != after) {
    logTraceLines(kDepsTrace, Str(label) + "deps list was |", before);
    logTraceLines(kDepsTrace, Str(label) + "deps list now |", after);
  }
  const Str cycles = depCycles(copy);
  const bool acyclic = cycles.empty();
  if (!acyclic && (reported == nullptr || reported->insert(cycles).second))
    logMsg(kError, "%s | Circular dependencies: %s", projName().c_str(), cycles.c_str());
  bool kept = true;
  if (apply) {
    const size_t keys = map.size();
    map = std::move(copy);
    kept = map.size() == keys;
  }
  return closed && acyclic && kept;
}

bool restrictDeps(DepSetMap& target, const DepSetMap& source, std::string_view names) {
  for (const auto& [key, set] : source) {
    if (!inList(key, names)) continue;
    for (const Str& dep : set)
      if (inList(dep, names)) target[key].insert(dep);
  }
  return true;
}

bool depsGen(const ProjectState& p) {
  DepsState& d = depsState();
  const Str P = projName();
  bool ok = true;
  if (!p.depLibNames.empty()) {
    const Str libs = joined(p.depLibNames);
    logTrace(kDepsTrace, "%s deps g NNN | %s : %s", P.c_str(), P.c_str(), libs.c_str());
    ok = addDepItems(d.needs, P, libs, "gen") && ok;
  }
  // A library made under a name of its own is needed by that name: it lives
  // in this project, as a sub-project does.
  const Str lib = projDeployName(p);
  if (lib != P) {
    logTrace(kDepsTrace, "%s deps g PP2 | %s : %s", P.c_str(), lib.c_str(), P.c_str());
    ok = setDepValue(d.parentOf, lib, P, "gen") && ok;
  }
  for (const auto& entry : p.subProjects) {
    const Str& S = entry.first;
    // One name for two projects would make them one node here, and one
    // build and deploy directory: nothing built from that could be right.
    if (S == P) {
      logMsg(kError, "Same name '%s' for this project in '%s' and its sub-project in SubDir '%s'",
             P.c_str(), p.paths.projectDir.c_str(), entry.second.c_str());
      ok = false;
      continue;
    }
    logTrace(kDepsTrace, "%s deps g PP2 | %s : %s", P.c_str(), S.c_str(), P.c_str());
    ok = setDepValue(d.parentOf, S, P, "gen") && ok;
    logTrace(kDepsTrace, "%s deps g NNN | %s : %s", P.c_str(), P.c_str(), S.c_str());
    ok = addDepItems(d.needs, P, S, "gen") && ok;
  }
  return ok;
}

bool depsRemix(const ProjectState& p) {
  DepsState& d = depsState();
  const Str P = projName();
  const Str& names = p.projectNames;
  // Each cycle is reported once, though every map derived from the same
  // relations holds it again.
  StrSet reported;
  // A library named like this project (PROJ_BIN_NAME) lives in a
  // sub-project: a sub-project that needs that name needs the library, never
  // the project above it.
  if (auto own = d.providerOf.find(P); own != d.providerOf.end() && !own->second.empty()) {
    for (auto& [key, set] : d.needs)
      if (key != P && set.erase(P) > 0 && key != own->second) set.insert(own->second);
  }
  bool ok = checkDeps(d.needs, true, P + " NNN ", &reported);
  ok = restrictDeps(d.projectNeeds, d.needs, names) && ok;
  ok = checkDeps(d.projectNeeds, false, P + " NS1 ", &reported) && ok;
  // A node that needs a name living inside sub-project S needs S as well.
  for (const auto& [key, set] : d.needs) {
    for (const Str& dep : set) {
      d.needsWithProviders[key].insert(dep);
      auto provider = d.providerOf.find(dep);
      if (provider != d.providerOf.end() && !provider->second.empty() && provider->second != key)
        d.needsWithProviders[key].insert(provider->second);
    }
  }
  ok = checkDeps(d.needsWithProviders, true, P + " NR2 ", &reported) && ok;
  ok = restrictDeps(d.projectNeedsWithProviders, d.needsWithProviders, names) && ok;
  ok = checkDeps(d.projectNeedsWithProviders, true, P + " NS2 ", &reported) && ok;
  d.schedule = d.projectNeedsWithProviders;
  return ok && d.schedule.size() == d.projectNeedsWithProviders.size();
}

bool initDeps(const ProjectState& p) {
  DepsState& d = depsState();
  const int64_t start = nowMonoNs();
  struct Stage {
    DepsStage which;
    bool (*run)(const ProjectState&);
    const char* word;
  };
  for (const Stage& s :
       {Stage{kDepsGen, depsGen, "deps gen"}, Stage{kDepsCatch, depsCatch, "deps catch"},
        Stage{kDepsRemix, depsRemix, "deps remix"}}) {
    const int64_t t0 = nowMonoNs();
    const bool ok = s.run(p);
    d.elapsed[s.which] = nowMonoNs() - t0;
    if (!ok) {
      logMsg(kError, "%s", s.word);
      d.elapsed[kDepsTotal] = nowMonoNs() - start;
      return false;
    }
  }
  d.elapsed[kDepsTotal] = nowMonoNs() - start;
  return true;
}

void printAllDeps() {
  const DepsState& d = depsState();
  logEmpty(kInfo);
  logMsg(kInfo, "// ---- print deps ----");
  const std::pair<const char*, Str> blocks[] = {
      {"deps PP2 |", printDeps(d.parentOf)},
      {"deps PP1 |", printDeps(d.providerOf)},
      {"deps NNN |", printDeps(d.needs)},
      {"deps NS1 |", printDeps(d.projectNeeds)},
      {"deps NR2 |", printDeps(d.needsWithProviders)},
      {"deps NS2 |", printDeps(d.projectNeedsWithProviders)},
      {"deps SNS |", printDeps(d.schedule)}};
  for (const auto& [title, text] : blocks)
    if (!text.empty()) logLines(kInfo, title, text, "");
  const char* labels[kDepsStages] = {"// el deps gen   ", "// el deps catch ", "// el deps remix ",
                                     "// el deps save  ", "// el deps total "};
  for (int i = 0; i < kDepsStages; ++i) {
    if (d.elapsed[i] == 0) continue;
    logTrace(letterOnly('o'), "%s%s", labels[i], durationText(0, d.elapsed[i], 6).c_str());
    if (i == kDepsTotal) logTraceEmpty(letterOnly('o'));
  }
  logMsg(kInfo, "// ---- print done ----");
  logEmpty(kInfo);
}
