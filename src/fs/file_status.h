#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "fs/file_info.h"
#include "runtime/str.h"

/// What the up-to-date check compares of a file: its times, size and
/// identity, following symbolic links. A missing file has exists false and
/// zeros elsewhere.
struct FileStatus {
  bool exists = false;
  int64_t mtimeNs = 0;  ///< modification time, ns since the epoch
  int64_t ctimeNs = 0;  ///< status change time, which no program can set back
  int64_t size = 0;
  uint64_t inode = 0;
  uint64_t device = 0;

  bool operator==(const FileStatus&) const = default;
};

/// The status of PATH; a path that cannot be looked at counts as missing.
FileStatus fileStatus(std::string_view path);

/// fileStatus, and in KIND the kind of what PATH leads to (None when missing).
FileStatus fileStatus(std::string_view path, FileKind& kind);

/// The content hash of PATH, when it is a regular file whose status stays
/// EXPECTED from before the first byte is read to after the last; nullopt
/// otherwise (changed, unreadable, not a regular file).
std::optional<uint64_t> fileDigest(std::string_view path, const FileStatus& expected);

/// Reads PATH into TEXT when it is a regular file of at most MAX_BYTES. A
/// FIFO or device is never waited on. On failure WHY says what was wrong.
bool readRegularFile(std::string_view path, int64_t maxBytes, Str& text, Str& why);

/// Sets PATH's modification time to the file system's own clock (creating
/// the file when missing) and returns that time: the moment, as the file
/// system sees it, before which a file's status must date to be known old.
std::optional<int64_t> fileSystemNow(std::string_view path);
