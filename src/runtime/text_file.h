#pragma once
#include <cstdint>
#include <string_view>

#include "runtime/str.h"

/// Reads PATH into OUT (emptied first), at most MAX_BYTES when above 0. With
/// the flag 'n' in FLAGS, "\r\n" and a lone "\r" become "\n".
bool readTextFile(const Str& path, Str& out, std::string_view flags = {}, int64_t maxBytes = 0);

/// How reading a file that must be a regular file of bounded size ended.
enum class FileRead { kRead, kMissing, kNotRegular, kTooLarge, kUnreadable };

/// Reads PATH into OUT (emptied first) only when it is a regular file of at
/// most MAX_BYTES bytes. Opening never waits: a FIFO or a device is refused
/// unread, and a huge file is refused before anything is allocated. After
/// kMissing or kUnreadable, ERROR (when given) holds the system's error number.
FileRead readRegularFile(const Str& path, Str& out, int64_t maxBytes, int* error = nullptr);

/// The reason of a refused read for a message, such as "not a regular file".
Str fileReadReason(FileRead result, int64_t maxBytes, int error = 0);

/// Creates or truncates PATH and writes TEXT; with the flag 'a' it appends.
bool writeTextFile(const Str& path, std::string_view text, std::string_view flags = {});

/// Turns "\r\n" and lone "\r" into "\n" in place.
void normaliseLineEnds(Str& text);
