#include "project/scan.h"

#include <limits.h>

#include "config/config_state.h"
#include "config/var_dump.h"
#include "fs/fs_query.h"
#include "log/logger.h"
#include "patterns/fs_listing.h"
#include "patterns/path_expand.h"
#include "project/project_state.h"
#include "project/sub_projects.h"
#include "runtime/list.h"
#include "runtime/path_text.h"
#include "runtime/text.h"

namespace {

constexpr std::string_view kDirAddSeps = "\n\r \t|";

// True when pathNormalise would change KEY. The listing's own keys are
// clean; only added directories bring "./" or ".." into them, and skipping
// the work for the rest matters on large trees.
bool needsNormalising(std::string_view key) {
  if (key.starts_with("./") || key.starts_with("../") || key == "." || key == "..") return true;
  if (key.find('\\') != std::string_view::npos || key.find("//") != std::string_view::npos)
    return true;
  return key.find("/./") != std::string_view::npos || key.find("/../") != std::string_view::npos ||
         key.ends_with("/.") || key.ends_with("/..");
}

// A path as long as the system's limit would not leave room for the rest of
// its log line, and its end names the file: the middle gives way.
Str shownPath(const Str& path) {
  constexpr size_t kHead = 600, kTail = 2400;
  if (path.size() <= kHead + kTail) return path;
  return path.substr(0, kHead) + "..." + path.substr(path.size() - kTail);
}

}  // namespace

StrVec expandDirAddList(std::string_view value) {
  Str joined;
  size_t pos = 0;
  Str item;
  while (nextItem(value, pos, item, kDirAddSeps)) listJoin(joined, expandPathPatterns(item), '\n');
  return splitItems(joined, kDirAddSeps);
}

bool scanProject(ProjectState& p) {
  VarStore& vars = configState().vars;
  ++p.scanRecCount;
  logMsg(kDebug, "rec scan count %lli", static_cast<long long>(p.scanRecCount));

  p.wpScanNot = vars.lookup("WP_SCAN_NOT");
  p.wpBuildNot = vars.lookup("WP_BUILD_NOT");
  listJoin(p.wpBuildNot, vars.lookup("WP_BUILD_NOT_OS_" + vars.lookup("OS_NAME")), '|');

  // Only regular files: links are neither followed nor listed, and a
  // directory that WP_SCAN_NOT names is never opened.
  ScanMap found;
  ScanCounters counters;
  bool ok = lsFsWP("R", found, &counters, "", "", p.wpScanNot, FileKind::File);
  // The paths are expanded already; listed as they are, a missing one is
  // reported instead of standing for the project directory.
  for (const Str& dir : expandDirAddList(vars.lookup("WP_SCAN_DIR_ADD")))
    ok = lsFsPaths("R", found, &counters, {dir}, "", p.wpScanNot, FileKind::File) && ok;

  for (const Str& path : counters.tooLong)
    logMsg(kWarning, "Skipped '%s': its full path is longer than the system's limit of %i bytes",
           shownPath(path).c_str(), PATH_MAX);
  if (!counters.errors.empty())
    logLines(kError, "Scan error messages", trimEnd(counters.errors, "\n"), "");
  if (!ok) {
    logMsg(kError, "Scan error");
    logMsg(kError, "scan rec %lli", static_cast<long long>(p.scanRecCount));
    return false;
  }
  logTrace('v', "scan count %lli = %lli dirs/ %lli files", static_cast<long long>(found.size()),
           static_cast<long long>(counters.dirs), static_cast<long long>(counters.files));

  // Paths are normalised with a backslash read as a separator: a file or
  // directory whose own name holds one would stand for another path.
  for (const auto& entry : found) {
    std::string_view key = entry.first;
    if (key.ends_with('/')) key.remove_suffix(1);
    const std::string_view name = key.substr(key.find_last_of('/') + 1);
    if (name.find('\\') == std::string_view::npos) continue;
    logMsg(kError, "Cannot build '%s': a backslash in a name is read as a separator | cwd: %s",
           entry.first.c_str(), currentDir().c_str());
    ok = false;
  }
  if (!ok) return false;
  p.scanAll.clear();
  for (auto it = found.begin(); it != found.end();) {
    auto node = found.extract(it++);
    if (needsNormalising(node.key())) {
      Str k = node.key();
      pathNormalise(k);
      p.scanAll.emplace(std::move(k), node.mapped());
    } else {
      p.scanAll.insert(std::move(node));  // the first entry of a key stays
    }
  }
  p.scanNewest = counters.newestMtime;
  p.scanLinks = std::move(counters.skippedLinks);
  p.scanDirs = std::move(counters.readDirs);

  dumpVars(vars, "scan");
  if (detectSubProjects(p)) return true;
  logMsg(kError, "Sub-project detection failed");
  return false;
}
