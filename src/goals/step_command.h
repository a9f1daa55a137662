#pragma once
#include <string_view>

#include "runtime/str.h"

/// Runs LINE inside the process when it is a simple internal command
/// (echo, cat, cp, cprec, mkdir, rm, rmrec, rmdir, touch, touchrec, sleep,
/// export). Returns whether it was handled; SUCCESS tells how it went. A line
/// that is not handled goes to the shell, untouched by this function except
/// for rewriteOwnName.
bool runStepCommand(Str& line, bool& success);

/// The internal command table; false when NAME with ARGS is not handled here.
bool runInternalCommand(std::string_view name, std::string_view args, bool& success);

/// A line that starts this program by one of its names is made to start the
/// running executable itself.
void rewriteOwnName(Str& line);
