#pragma once

/// The lock file's name in the build base directory.
inline constexpr const char* kTreeLockName = ".kilnworks.lock";

/// At the top level, takes the lock of the tree (a file in the build base
/// directory), waiting for a run that holds it and saying so once. Child
/// instances run under their top's lock and take none. False, logged, when
/// the lock cannot be had.
bool lockTree();
