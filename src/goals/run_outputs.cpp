#include "goals/run_outputs.h"

#include "fs/fs_change.h"
#include "fs/fs_query.h"
#include "goals/goals_state.h"
#include "log/logger.h"
#include "project/outputs_manifest.h"
#include "project/project_state.h"
#include "project/work_dirs.h"
#include "runtime/path_text.h"

namespace {

bool inside(const Str& path, const Str& dir) {
  Str d = dir;
  pathEnsureTrailing(d);
  return d.size() > 1 && path.starts_with(d);
}

// Removes what MANIFEST says was deployed into DEPLOY_DIR and is not in KEEP.
void removeDeployed(const OutputsManifest& manifest, const StrSet& keep, const Str& deployDir) {
  for (const ManifestEntry& r : manifest.files) {
    if (!r.deployed || keep.count(r.path) > 0 || !inside(r.path, deployDir)) continue;
    if (removePath(r.path)) {
      logMsg(kInfo, "Removed from the deploy tree (no longer deployed): %s", r.path.c_str());
    } else {
      logMsg(kWarning, "Cannot remove '%s', which is no longer deployed", r.path.c_str());
    }
  }
}

}  // namespace

void noteBuiltOutput(std::string_view path) {
  goalsState().builtOutputs.emplace(path);
}

void noteBuiltObject(std::string_view path) {
  goalsState().builtObjects.emplace(path);
}

void noteDeployedFile(std::string_view path) {
  goalsState().deployedFiles.emplace(path);
}

bool recordRunOutputs(const ProjectState& p) {
  GoalsState& g = goalsState();
  const Str path = pathJoin(p.paths.buildDir, kOutputsManifestName);
  StrVec subs;
  for (const auto& entry : p.subProjects) subs.push_back(entry.first);
  if (const std::optional<OutputsManifest> last = readOutputsManifest(path)) {
    removeDeployed(*last, g.deployedFiles, p.paths.deployDir);
    // A sub-project that is gone takes what it deployed with it.
    for (const Str& name : last->subProjects) {
      if (p.subProjects.count(name) > 0) continue;
      const Str itsPath = pathJoin(buildDirOf(name), kOutputsManifestName);
      if (const std::optional<OutputsManifest> its = readOutputsManifest(itsPath)) {
        removeDeployed(*its, {}, deployDirOf(name));
        removePath(itsPath);
      }
    }
  }
  const OutputsManifest now =
      takeOutputsManifest(g.builtOutputs, g.deployedFiles, subs, g.builtObjects,
                          pathJoin(p.paths.touchDir, "OUTPUTS_CLOCK"));
  if (writeOutputsManifest(path, now)) return true;
  logMsg(kError, "Cannot write '%s' | cwd: %s", path.c_str(), currentDir().c_str());
  return false;
}
