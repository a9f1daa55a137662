#include "project/rebuild.h"

#include <algorithm>
#include <optional>

#include "config/config_state.h"
#include "fs/fs_query.h"
#include "log/logger.h"
#include "project/outputs_manifest.h"
#include "project/project_state.h"
#include "project/work_dirs.h"
#include "runtime/clock.h"
#include "runtime/number.h"
#include "runtime/path_text.h"

int64_t cachedMtime(ProjectState& project, const Str& path, TimeLookup lookup) {
  auto& cache = project.mtimeCache;
  auto it = cache.find(path);
  if (lookup == TimeLookup::CacheOnly) return it == cache.end() ? 0 : it->second;
  if (lookup == TimeLookup::Once && it != cache.end() && it->second > 0) return it->second;
  const int64_t t = mtimeOf(path);
  cache[path] = t;
  return t;
}

void forgetMtime(ProjectState& project, const Str& path) {
  project.mtimeCache.erase(path);
}

// The status change time counts as well as the modification time: a file
// put back with an older time (cp -p, tar -x, rsync -t, a backup restore)
// keeps that old time, but its change time is the moment it was written.
std::pair<Str, int64_t> firstNewer(const ScanMap& map, int64_t ref) {
  for (const auto& [path, info] : map) {
    const auto changed = static_cast<int64_t>(std::max(info.targetMtime, info.targetCtime));
    if (changed >= ref) return {path, changed};
  }
  return {};
}

void gatherNewerLibs(ProjectState& p, const StrSet& needed) {
  p.libDeployDirs.clear();
  p.libFiles.clear();
  p.libListedDirs.clear();
  p.libsNewest = 0;
  if (parseInteger(configState().vars.lookup("N_BUILD_ON_NEWER_LIBS")).value_or(0) < 1) return;
  ScanCounters counters;
  for (const Str& name : needed) {
    if (name.empty()) continue;
    const Str dir = deployDirOf(name);
    p.libDeployDirs.insert(dir);
    // A library not deployed yet has nothing newer to offer (and a missing
    // start path must not stand for the working directory).
    if (isKind(dir, FileKind::Dir))
      lsFsPaths("RL", p.libFiles, &counters, {dir}, {}, {}, FileKind::File);
  }
  p.libsNewest = counters.newestMtime;
  p.libListedDirs = std::move(counters.readDirs);
}

namespace {

Str timeOf(int64_t ns) {
  return timeText(ns, 'L', kDateTimeFormat, 3);
}

// The first output of the project whose build directory is BUILD_DIR, or of
// one of its sub-projects, that is not as its last success left it (or the
// record itself, when there is none), with the reason's prefix.
std::pair<const char*, Str> changedOutput(const Str& buildDir, int depth) {
  const Str record = pathJoin(buildDir, kOutputsManifestName);
  const std::optional<OutputsManifest> m = readOutputsManifest(record);
  if (!m) return {">> No record of outputs << ", record};
  Str changed = firstChangedOutput(*m);
  if (!changed.empty()) return {">> Missing or changed output << ", changed};
  if (depth < 64) {
    for (const Str& name : m->subProjects) {
      auto found = changedOutput(buildDirOf(name), depth + 1);
      if (!found.second.empty()) return found;
    }
  }
  return {"", {}};
}

// The project's files whose change forces a rebuild (buildAbs), keyed as in
// buildFiles, and the newest of their times. Unless N_BUILD_ON_SRC_ALL asks
// for every file, these are only the sources, headers, public documents and
// resources: a changed read-me is then a scan file, not a source.
std::pair<ScanMap, int64_t> rebuildSources(const ProjectState& p) {
  ScanMap files;
  int64_t newest = 0;
  for (const auto& [key, info] : p.buildFiles) {
    if (!p.buildAbs.contains(pathAbsolute(key, p.paths.projectDir))) continue;
    files.emplace(key, info);
    newest = std::max(newest, static_cast<int64_t>(info.targetMtime));
  }
  return {std::move(files), newest};
}

}  // namespace

void decideRebuild(ProjectState& p, bool alreadyMissed, const ScanMap& confFiles,
                   int64_t confNewest, const MissSink& miss) {
  if (alreadyMissed) return;
  p.refTime = cachedMtime(p, p.paths.stepSuccessPath);
  // The times of each group, as -D C shows them (not -v alone).
  const TraceKey timesTrace = letterOnly('C');
  const bool debug = verboseOn();
  logTrace(timesTrace, "Ref  time: %s", timeOf(p.refTime).c_str());
  if (p.refTime < 1) miss(">> No ref time <<", "");

  const Str exe = ownExePath();
  ScanMap exeOnly;
  if (!exe.empty()) exeOnly[exe] = readInfo(exe);
  const auto [sources, sourcesNewest] = rebuildSources(p);
  struct Group {
    const char* label;
    int64_t time;
    const ScanMap* map;
    const char* prefix;
  };
  const Group groups[] = {
      {"SRC  time: ", sourcesNewest, &sources, ">> Newer source file << "},
      {"Rec  time: ", p.scanNewest, &p.scanAll, ">> Newer scan file << "},
      {"Ext  time: ", p.incNewest, &p.incFiles, ">> Newer ext file << "},
      {"Conf time: ", confNewest, &confFiles, ">> Newer config file << "},
      {"Exe  time: ", exe.empty() ? 0 : cachedMtime(p, exe), &exeOnly, ">> Newer exe << "},
      {"Libs time: ", p.libsNewest, &p.libFiles, ">> Newer lib file << "},
  };
  // A skip must be proven: what the last success made and deployed, here
  // and in the sub-projects, is all still there as it was.
  if (p.refTime > 0) {
    const auto [prefix, path] = changedOutput(p.paths.buildDir, 0);
    if (!path.empty()) miss(prefix, path);
  }
  for (const Group& g : groups) {
    logTrace(timesTrace, "%s%s", g.label, timeOf(g.time).c_str());
    // A file stamped at the reference time itself may have been written
    // after it within the clock's tick: it counts as changed.
    auto [path, time] = firstNewer(*g.map, p.refTime);
    if (path.empty() && (g.time <= 0 || g.time < p.refTime)) continue;
    if (debug) path += " " + timeOf(time);
    miss(g.prefix, path);
  }
}
