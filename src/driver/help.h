#pragma once
#include <string_view>

/// Writes the usage text for EXE_NAME to standard output.
void printHelp(std::string_view exeName);

/// Writes the version block to standard output.
void printVersion();
