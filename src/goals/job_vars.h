#pragma once
#include <map>
#include <string_view>

#include "runtime/str.h"

/// The job variables of one job (IN_PATH, OUT_PATH, ...): each name with its
/// items, one for a path, one per object for the lists of a link job.
using JobVars = std::map<Str, StrVec, std::less<>>;

/// The job variables of the job that makes OUT from INPUTS in architecture
/// ARCH; BIN_NAME and BIN_FILE are set for links and compile-and-links.
JobVars makeJobVars(const StrVec& inputs, const Str& out, const Str& arch, const Str& binName,
                    const Str& binFile);

/// The flags that make the compilers colour their messages: a job gets them
/// only where the log goes to a terminal, and no up-to-date check sees them.
inline constexpr std::string_view kColourFlagsVar = "S_COLOR_FLAGS";

/// TEMPLATE expanded for the shell: a job variable or a path of the tree
/// (PROJ_DIR, PROJ_BUILD_DIR, ...) becomes quoted words that the shell reads
/// back byte for byte; any other variable is inserted as written, but
/// S_COLOR_FLAGS, which is left out unless COLOURS is set.
Str expandForShell(std::string_view tmpl, const JobVars& job = {}, bool colours = false);

/// Stores VARS as ordinary variables (list items joined by blanks), so that
/// step lines after a job function see those of the last job set up.
void publishJobVars(const JobVars& vars);
