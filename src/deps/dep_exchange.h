#pragma once
#include <cstdint>
#include <string_view>

#include "project/project_state.h"
#include "runtime/str.h"

/// The exchange file's name in a build directory.
inline constexpr const char* kDepsFileName = "TXT_DEPS_LIBS";

/// An exchange file is a few lines per project; a larger one is damaged.
inline constexpr int64_t kMaxExchangeBytes = int64_t{16} << 20;

/// Writes this project's relations (projectNeeds, parentOf and needs lines,
/// sorted, each once) to TXT_DEPS_LIBS in PROJECT's build directory, unless
/// the file holds them already.
bool depsExport(const ProjectState& project);

/// Reads relation lines of TEXT. Mode 'i': the exchange file of the direct
/// sub-project SOURCE; mode 'u': the wanted order of TXT_WANT_DEP_ORDER.
/// Malformed lines are dropped (with a debug line), never errors.
bool depsImport(const ProjectState& project, std::string_view text, char mode,
                std::string_view source);

/// One line "NAME : VALUE" of SOURCE's exchange file (a sub-project of PROJECT).
bool importDepLine(const ProjectState& project, std::string_view name, std::string_view value,
                   std::string_view source);

/// One line "NAME : VALUE" of TXT_WANT_DEP_ORDER, kept when NAME is one of PROJECT's.
bool importWantLine(const ProjectState& project, std::string_view name, std::string_view value);

/// Imports the exchange file of every direct sub-project of PROJECT, then
/// TXT_WANT_DEP_ORDER.
bool depsCatch(const ProjectState& project);
