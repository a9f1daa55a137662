#pragma once
#include <string_view>

/// The phases of one run, from reading the configuration on; false at the
/// first phase that fails.
bool runPhases();

/// With -v and "-D all" or "-D LABEL": prints every variable under LABEL.
void dumpVars(std::string_view label);
