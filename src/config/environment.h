#pragma once
#include <string_view>

#include "runtime/str.h"

/// Value of the environment variable NAME; empty when unset.
Str envGet(const char* name);

/// Every "NAME=value" of the environment, in its order.
StrVec envAll();

/// Sets NAME; an empty value unsets it (this program never leaves one empty).
bool envSet(const char* name, std::string_view value);

/// Exports PATH (empty unsets), noting very large values and checking that
/// the value reads back unchanged.
bool exportPath(std::string_view value);

/// Exports PATH from the variable PATH_OS_ + the system name.
bool setPathVars();

/// Registers the extra keep-list of envVarsClearExcept (ignored from 2048 bytes on).
void setExtraKeepList(std::string_view words);

/// Unsets every environment variable that no keep pattern ("NAME" or
/// "PREFIX*") keeps; "--reset" among ARGS drops the patterns before it.
bool envVarsClearExcept(std::string_view args, std::string_view seps = " \t\r\n|");
