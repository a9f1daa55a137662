#include "project/scan.h"

#include "config/config_state.h"
#include "config/var_dump.h"
#include "log/logger.h"
#include "project/patterns/fs_listing.h"
#include "project/patterns/path_expand.h"
#include "project/project_state.h"
#include "project/sub_projects.h"
#include "runtime/list.h"
#include "runtime/path_text.h"
#include "runtime/text.h"

namespace {

constexpr std::string_view kDirAddSeps = "\n\r \t|";

}  // namespace

StrVec expandDirAddList(std::string_view value) {
  Str joined;
  size_t pos = 0;
  Str item;
  while (nextItem(value, pos, item, kDirAddSeps)) listJoin(joined, expandPathPatterns(item), '\n');
  StrVec out;
  pos = 0;
  while (nextItem(joined, pos, item, kDirAddSeps)) out.push_back(item);
  return out;
}

bool scanProject() {
  ProjectState& p = projectState();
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
  bool ok = lsFsWP("R", found, &counters, "", "", p.wpScanNot, 'F');
  for (const Str& dir : expandDirAddList(vars.lookup("WP_SCAN_DIR_ADD")))
    ok = lsFsWP("R", found, &counters, dir, "", p.wpScanNot, 'F') && ok;

  if (!counters.errors.empty())
    logLines(kError, "Scan error messages", trimEnd(counters.errors, "\n"), "");
  if (!ok) {
    logMsg(kError, "Scan error");
    logMsg(kError, "scan rec %lli", static_cast<long long>(p.scanRecCount));
    return false;
  }
  logTrace('v', "scan count %lli = %lli dirs/ %lli files", static_cast<long long>(found.size()),
           static_cast<long long>(counters.dirs), static_cast<long long>(counters.files));

  p.scanAll.clear();
  for (auto& [key, info] : found) {
    Str k = key;
    pathNormalise(k);
    p.scanAll.emplace(std::move(k), info);
  }
  p.scanNewest = counters.newestMtime;

  dumpVars(vars, "scan");
  if (!detectSubProjects()) {
    logMsg(kError, "Sub-project detection failed");
    return false;
  }
  return true;
}
