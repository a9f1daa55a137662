#pragma once
#include <cstdint>
#include <string_view>

#include "project/bin_type.h"
#include "runtime/str.h"

struct ProjectState;

/// The first non-empty of STEM_LANG_<lang>_ARCH_<arch>, STEM_ARCH_<arch>,
/// STEM_LANG_<lang> and STEM; else DEFAULT.
Str varLangArch(std::string_view stem, std::string_view lang, std::string_view arch,
                std::string_view def);

/// STEM_ARCH_<arch> when not empty, else STEM when not empty, else DEFAULT.
Str varArchOrPlain(std::string_view stem, std::string_view arch, std::string_view def);

/// STEM_LANG_<lang>, STEM_ARCH_<arch>, STEM and STEM_OS_<os>, joined by blanks.
Str varAllParts(std::string_view stem, std::string_view lang, std::string_view arch);

/// The variable suffix of a binary type ("_EXE", "_STATIC_LIB", "_SHARED_LIB",
/// "_PHONY").
Str binTypeSuffix(BinType binType);

/// varLangArch of STEM with the suffix of BIN_TYPE.
Str binTypeVar(std::string_view stem, std::string_view lang, std::string_view arch, BinType binType,
               std::string_view def);

/// NAME for PROJECT's main architecture, NAME-ARCH for the others.
Str archBinName(const ProjectState& project, std::string_view name, std::string_view arch);

/// The object compiled from SOURCE into DIR: the source's file name (its
/// directory left out) with PROJECT's object extension added.
Str objectPathOf(const ProjectState& project, std::string_view dir, std::string_view source);

/// The dependency file a compile of OUTPUT writes and its check reads:
/// OUTPUT followed by PROJECT's dependency extension (S_DEP_EXTENSION).
Str depFilePathOf(const ProjectState& project, std::string_view output);

/// PROJ_BIN_TYPE_ARCH_<arch>; for PROJECT's main architecture PROJ_BIN_TYPE
/// when that is empty.
Str archBinType(const ProjectState& project, std::string_view arch);

/// The architecture list from LS_ARCH ("_" when empty); refuses a change of
/// it at a rescan. Prepares one record per architecture and the extensions.
bool initArchList(ProjectState& project);

/// The record of architecture INDEX: name, binary type and main sources.
bool initArch(ProjectState& project, int64_t index);
