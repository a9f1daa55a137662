#pragma once
#include <string_view>

#include "jobs/command_lines.h"
#include "runtime/str.h"

/// Runs LINE inside the process when it is a simple internal command
/// (echo, cat, cp, cprec, mkdir, rm, rmrec, rmdir, touch, touchrec, sleep,
/// export). A line that is not its own goes to the shell, untouched by this
/// function except for rewriteOwnName.
LineOutcome runStepCommand(Str& line);

/// The internal command table; NotMine when NAME with ARGS is left to the shell.
LineOutcome runInternalCommand(std::string_view name, std::string_view args);

/// A line that starts this program by one of its names is made to start the
/// running executable itself.
void rewriteOwnName(Str& line);
