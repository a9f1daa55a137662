#pragma once
#include <string_view>

/// The phases of one run, from reading the configuration on; false at the
/// first phase that fails.
bool runPhases();
