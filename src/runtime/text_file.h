#pragma once
#include <cstdint>
#include <string_view>

#include "runtime/str.h"

/// Reads PATH into OUT (emptied first), at most MAX_BYTES when above 0. With
/// the flag 'n' in FLAGS, "\r\n" and a lone "\r" become "\n".
bool readTextFile(const Str& path, Str& out, std::string_view flags = {}, int64_t maxBytes = 0);

/// Creates or truncates PATH and writes TEXT; with the flag 'a' it appends.
bool writeTextFile(const Str& path, std::string_view text, std::string_view flags = {});

/// Turns "\r\n" and lone "\r" into "\n" in place.
void normaliseLineEnds(Str& text);
