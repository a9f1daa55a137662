#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "fs/file_info.h"
#include "runtime/str.h"

// Queries follow symbolic links unless FOLLOW is false; none of them logs.

/// The path exists (an empty path never does).
bool exists(std::string_view path, bool follow = true);
/// Kind of the path, None when missing.
FileKind kindOf(std::string_view path, bool follow = true);
/// The path is of KIND (Executable: an executable regular file).
bool isKind(std::string_view path, FileKind kind, bool follow = true);
/// The path itself is a symbolic link.
bool isLink(std::string_view path);
/// Size in bytes, 0 when missing.
int64_t sizeOf(std::string_view path, bool follow = true);
/// Modification time in ns, 0 when missing.
int64_t mtimeOf(std::string_view path, bool follow = true);
/// Size and modification time from one status query; zeros when missing.
std::pair<int64_t, int64_t> sizeAndMtime(std::string_view path, bool follow = true);
/// sizeAndMtime (links followed) for many paths that share a few
/// directories: each directory is looked up once, not once per file.
class SiblingStats {
 public:
  SiblingStats() = default;
  SiblingStats(const SiblingStats&) = delete;
  SiblingStats& operator=(const SiblingStats&) = delete;
  ~SiblingStats();
  std::pair<int64_t, int64_t> sizeAndMtime(std::string_view path);

 private:
  Str dir_;
  int fd_ = -1;
};
/// -1, 0 or 1 comparing A's time (size) with B's; a missing side counts as 0.
int compareMtime(std::string_view a, std::string_view b, bool follow = true);
int compareSize(std::string_view a, std::string_view b, bool follow = true);
/// The path's record, with the link's own and its target's facts.
FileInfo readInfo(std::string_view path);
/// readInfo of NAME inside the open directory DIR_FD (AT_FDCWD: the working
/// directory), sparing the kernel a walk of the whole path per entry.
FileInfo readInfoAt(int dirFd, const char* name);

/// The working directory; empty on failure.
Str currentDir();
/// The working directory when first asked for, kept for the run.
Str startDir();
/// The canonical absolute path, when it can be resolved.
std::optional<Str> realPath(std::string_view path);
/// NAME itself when it is an absolute executable; else the first executable
/// found under the start directory or a PATH entry; empty when none.
Str findInPath(std::string_view name);
/// The first argument the program was started with, as the kernel recorded
/// it (read once); empty when it cannot be read.
Str firstCommandArg();
/// The program's own executable and its directory, resolved once.
Str ownExePath();
Str ownExeDir();
/// The first existing DIR/NAME (directories outermost; names alone when DIRS
/// is empty) of kind KIND (None: any); empty when none.
Str firstExisting(std::string_view dirs, std::string_view names, FileKind kind = FileKind::None);

/// Which file a path leads to (links followed): two paths with equal ids
/// name the same file, however they are written.
struct FileId {
  uint64_t dev = 0, ino = 0;
  bool operator==(const FileId&) const = default;
};
/// The id of the file PATH leads to, when it exists.
std::optional<FileId> fileIdOf(std::string_view path);

namespace fsdetail {
/// PATH as a C string in BUF; nullptr when it holds a NUL byte, which would
/// silently name a different file.
const char* cpath(std::string_view path, Str& buf);
}  // namespace fsdetail
