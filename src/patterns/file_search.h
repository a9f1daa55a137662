#pragma once
#include <optional>
#include <string_view>

#include "runtime/str.h"

/// The path of an entry at or below DIR, other than a directory, whose name
/// matches PATTERNS, looking at most MAX_DEPTH levels below DIR (0: DIR's own
/// entries; negative: no limit). Links are never followed and unreadable
/// directories are passed over. Nothing when there is none (or DIR is no
/// directory).
std::optional<Str> findFileBelow(std::string_view dir, std::string_view patterns,
                                 int maxDepth = -1);
