#pragma once
#include <cstdint>

/// Kind letters: 'F' file, 'D' directory, 'L' symbolic link, 'P' FIFO,
/// 'C' character device, 'B' block device, 'S' socket, 0 missing or unknown.
/// 'X' as a requested kind means an executable regular file.
struct FileInfo {
  char type = 0;  ///< kind of the path itself, links not followed
  int64_t size = 0;
  uint64_t mtime = 0;   ///< ns since the epoch, 0 when not positive
  char targetType = 0;  ///< for a link its target's kind, else type
  int64_t targetSize = 0;
  uint64_t targetMtime = 0;
  uint64_t targetCtime = 0;  ///< status change time, which no program can set back
  bool executable = false;   ///< the (target) is a regular file with owner-execute set
};
