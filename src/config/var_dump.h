#pragma once
#include <string_view>

#include "config/var_store.h"

/// With -v and "-D all" or "-D LABEL": logs every variable of VARS under LABEL.
void dumpVars(const VarStore& vars, std::string_view label);
