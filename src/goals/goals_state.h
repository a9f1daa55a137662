#pragma once
#include "runtime/str.h"

/// The goals and steps subsystem's part of the run state.
struct GoalsState {
  bool systemCalls = false;   ///< --sys: step lines always go to the shell
  bool debugCat = false;      ///< -D cat: the internal cat command is on
  bool nonRecursive = false;  ///< -.: no sub-project is built
};

/// The goals' state of the current process.
GoalsState& goalsState();
