#pragma once
#include <string_view>

/// Runs COMMAND through the standard shell with the current environment and
/// working directory; its exit code, or a non-zero code when the shell could
/// not run it or it was killed (128 + the signal).
int runShellCommand(std::string_view command);
