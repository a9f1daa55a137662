#pragma once
#include <string_view>

#include "runtime/str.h"

/// Parses the expanded arguments ARGS into app().opts. FROM_ARGV records them
/// in the command line shown to the user. False on a wrong, unfinished or
/// unreadable option, a bad number, an unknown generator or a failed -C.
bool parseOptions(const StrVec& args, bool fromArgv);

/// Splits, expands and parses an environment argument text; logs "Wrong
/// environment variable options" on failure.
bool parseEnvArgs(std::string_view text);

/// Hands the parsed settings to the subsystems that keep their own copy: the
/// logger (threshold, traces, dumps) and the step interpreter.
void publishOptions();

/// Expands and parses argv[1..]; logs "Wrong app arguments" on failure.
bool parseArgv(int argc, const char* const* argv);
