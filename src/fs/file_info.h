#pragma once
#include <cstdint>

/// What a path is. Each kind has the letter that records and listings store.
enum class FileKind : char {
  None = 0,  ///< missing; as a requested kind: any
  File = 'F',
  Dir = 'D',
  Link = 'L',
  Fifo = 'P',
  CharDevice = 'C',
  BlockDevice = 'B',
  Socket = 'S',
  Other = '?',       ///< a status no other kind names
  Executable = 'X',  ///< only ever requested: a regular file with owner-execute set
};

/// The letter KIND is recorded as (0 for None).
constexpr char kindLetter(FileKind kind) {
  return static_cast<char>(kind);
}

/// The kind a recorded letter stands for; None for a letter no kind has.
FileKind kindFromLetter(char letter);

struct FileInfo {
  FileKind type = FileKind::None;  ///< kind of the path itself, links not followed
  int64_t size = 0;
  uint64_t mtime = 0;                    ///< ns since the epoch, 0 when not positive
  FileKind targetType = FileKind::None;  ///< for a link its target's kind, else type
  int64_t targetSize = 0;
  uint64_t targetMtime = 0;
  uint64_t targetCtime = 0;  ///< status change time, which no program can set back
  bool executable = false;   ///< the (target) is a regular file with owner-execute set
};
