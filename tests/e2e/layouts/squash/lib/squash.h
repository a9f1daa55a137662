#pragma once
#include <stddef.h>

/// Writes the runs of IN into OUT (two bytes per run); the size written.
size_t squash_pack(const unsigned char* in, size_t n, unsigned char* out);
/// The inverse of squash_pack.
size_t squash_unpack(const unsigned char* in, size_t n, unsigned char* out);
