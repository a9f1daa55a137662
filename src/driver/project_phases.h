#pragma once
#include "goals/goals_state.h"
#include "runtime/str.h"

/// Logs the name of a phase that failed, after the failure's own message;
/// always false, so that a phase can end with it.
bool phaseFailed(const char* phase);

/// The scan phase: scan and detect sub-projects, split the variables per
/// architecture (and, as they are built, prepare the sub-projects and the
/// dependencies). Also run again by a step that asks for a rescan.
bool scanSplitDeps();

/// Prepares the sub-projects that have never saved their state: each runs
/// once with "--exit -q".
bool initSubProjects();

/// Runs ARGS in every direct sub-project by a child instance (none with -.),
/// then waits for them all.
bool runInSubProjects(const Str& args);

/// The save phase: work directories, variables (and the dependency and cache
/// files). UnlessSaved does nothing when the build directory holds LS_ARCH.
bool saveToDisk(SaveMode mode);
