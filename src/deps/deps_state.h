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

/// The sub-project dependencies of this project process. Each map is
/// printed (-D D) and traced under the short label after its name.
struct DepsState {
  DepValueMap providerOf;        ///< PP1: a name inside a direct sub-project -> that sub-project
  DepValueMap parentOf;          ///< PP2: a name -> the project that is its parent
  DepSetMap needs;               ///< NNN: what each node needs, closed
  DepSetMap projectNeeds;        ///< NS1: needs restricted to projectNames
  DepSetMap needsWithProviders;  ///< NR2: needs plus the providers of what is needed, closed
  DepSetMap
      projectNeedsWithProviders;  ///< NS2: needsWithProviders restricted to projectNames, closed
  DepSetMap schedule;             ///< SNS: the goals' scheduling map
  std::array<int64_t, kDepsStages> elapsed{};
};

/// The dependencies' state of the current process.
DepsState& depsState();
