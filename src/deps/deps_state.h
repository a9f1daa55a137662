#pragma once
#include <array>
#include <cstdint>
#include <map>

#include "runtime/str.h"

/// A name to the names it needs (or that need it).
using DepSetMap = std::map<Str, StrSet>;
/// A name to one other name.
using DepValueMap = std::map<Str, Str>;

/// The stages whose durations are kept: gen, catch, remix, save, total.
enum DepsStage { kDepsGen, kDepsCatch, kDepsRemix, kDepsSave, kDepsTotal, kDepsStages };

/// The sub-project dependencies of this project process.
struct DepsState {
  DepValueMap PP1;  ///< a name inside a direct sub-project -> that sub-project
  DepValueMap PP2;  ///< a name -> the project that is its parent
  DepSetMap NNN;    ///< what each node needs, closed
  DepSetMap NS1;    ///< NNN restricted to projectNames
  DepSetMap NR2;    ///< NNN plus the providers of what is needed, closed
  DepSetMap NS2;    ///< NR2 restricted to projectNames, closed
  DepSetMap SNS;    ///< the scheduling map of the goals
  std::array<int64_t, kDepsStages> elapsed{};
};

/// The dependencies' state of the current process.
DepsState& depsState();
