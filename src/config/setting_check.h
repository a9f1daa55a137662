#pragma once
#include <string_view>

#include "config/config_state.h"
#include "config/var_store.h"
#include "runtime/str.h"

/// True for a name of the system's own families (LS_, WP_, S_, N_, CMD_,
/// STEP_, PROJ_), whose meaning the system or its configuration gives.
bool isSettingName(std::string_view name);

/// Notes that FILE assigns NAME at LINE, when NAME is of the families: apart
/// for the files of the main configuration directory, which define settings.
void noteAssignedSetting(std::string_view name, const Str& file, int64_t line);

/// The names the run knows: those it read so far, those the main
/// configuration directory assigns, and those any value refers to.
StrSet knownSettingNames(const VarStore& vars, const AssignedSettings& assigned);

/// True when NAME is in KNOWN, also as a variant of a known name (an
/// architecture, language, system or binary-type part, a "-arch" suffix).
bool isKnownSetting(std::string_view name, const StrSet& known);

/// Warns, with the file and line, about each setting of the families that a
/// file other than the main configuration's assigned and nothing reads,
/// naming the closest known name. ALSO_KNOWN are read in some runs only.
void warnUnknownSettings(const VarStore& vars, const AssignedSettings& assigned,
                         const StrSet& alsoKnown = {});
