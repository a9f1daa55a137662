#pragma once

/// The scan phase: scan and detect sub-projects, split the variables per
/// architecture (and, as they are built, prepare the sub-projects and the
/// dependencies). Also run again by a step that asks for a rescan.
bool scanSplitDeps();

/// The save phase: work directories, variables (and the dependency and cache
/// files). Mode 'B' does nothing when the build directory holds LS_ARCH.
bool saveToDisk(char mode);
