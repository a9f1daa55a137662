#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "runtime/str.h"

/// One rule of a dependency file: targets, a colon, prerequisites.
struct DepRule {
  StrVec targets;
  StrVec prerequisites;

  bool operator==(const DepRule&) const = default;
};

/// Bounds past which a dependency file is taken as damaged.
inline constexpr int64_t kDepFileMaxBytes = 32 << 20;
inline constexpr size_t kDepLineMaxBytes = 1 << 20;
inline constexpr size_t kDepNameMaxBytes = 4096;

/// Parses the make rules that compilers write with -MD/-MMD (and -MP):
/// "\ " is a blank inside a name (2N+1 backslashes before a blank are N and
/// the blank, 2N are N and the name's end), "\#" a '#', "$$" a '$', a
/// backslash before a line end (LF or CRLF) continues the line, an unescaped
/// '#' starts a comment, and a ':' ends the targets only when a blank or the
/// line's end follows it. False, with WHY naming the line, on anything else.
bool parseDepText(std::string_view text, std::vector<DepRule>& rules, Str& why);

/// The prerequisites of OUTPUT in the dependency text TEXT, every rule that
/// names it taken together, each made absolute against BASE_DIR (the
/// directory the compiler ran in). False, with WHY, when the text does not
/// parse or no rule names OUTPUT.
bool depPrerequisites(std::string_view text, std::string_view output, std::string_view baseDir,
                      StrVec& prerequisites, Str& why);

/// PATH made absolute against BASE and cleaned of "." and ".." as the
/// compiler's file system reads it: only '/' separates, '\\' and ':' are
/// bytes of a name.
Str depPathAbsolute(std::string_view path, std::string_view base);
