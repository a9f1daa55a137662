// Fuzzes the dependency exchange reader: any text, read as a sub-project's
// exchange file and as TXT_WANT_DEP_ORDER, then derived into the schedule.
// Checks that no accepted name holds a '/' and that no node needs itself
// directly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "deps/dep_exchange.h"
#include "deps/dep_maps.h"
#include "driver/app_state.h"
#include "log/logger.h"

namespace {

void check(const DepSetMap& map) {
  for (const auto& [key, set] : map) {
    if (key.find('/') != Str::npos) std::abort();
    for (const Str& m : set)
      if (m.find('/') != Str::npos) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  AppState state;
  AppState* previous = installAppState(&state);
  setThreshold(3);
  state.config.vars.set("PROJ_NAME", "P");
  state.project.subProjects = {{"A", "A/"}, {"B", "B/"}};
  state.project.subProjectNames = "A|B";
  state.project.projectNames = "P|A|B";
  depsImport(state.project, text, 'i', "A");
  for (const auto& [key, set] : state.deps.NNN)
    if (set.count(key) > 0) std::abort();
  depsImport(state.project, text, 'u', {});
  depsGen(state.project);
  depsRemix(state.project);
  check(state.deps.NNN);
  check(state.deps.SNS);
  installAppState(previous);
  return 0;
}
