#pragma once
#include <cstdint>
#include <string_view>

#include "runtime/str.h"

/// The largest state file that is read back; anything bigger is damaged.
inline constexpr int64_t kStateFileMaxBytes = int64_t{256} << 20;

/// Reads one of the state files the program keeps in its build and touch
/// directories into OUT. A missing file gives false quietly; one that is not a
/// regular file, is larger than MAX_BYTES, cannot be read or holds a NUL byte
/// gives false and a warning naming it, so the caller goes on as without it.
/// With the flag 'n' line ends are normalised.
bool readStateFile(const Str& path, Str& out, int64_t maxBytes = kStateFileMaxBytes,
                   std::string_view flags = {});

/// Warns, once per path and run, that the state file PATH is ignored for REASON.
void warnBadStateFile(const Str& path, std::string_view reason);
