#pragma once
#include <string_view>

#include "runtime/str.h"

/// Value of the environment variable NAME; empty when unset.
Str envGet(const char* name);

/// Sets (overwrites) the environment variable NAME.
bool envSet(const char* name, std::string_view value);
