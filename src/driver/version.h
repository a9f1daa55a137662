#pragma once

/// The program's version text, set once by the build.
inline constexpr const char* kVersion = KILNWORKS_VERSION;

/// One-line description shown by --version and --help.
inline constexpr const char* kProductInfo =
    "kilnworks - build orchestrator for C and C++ project trees";
