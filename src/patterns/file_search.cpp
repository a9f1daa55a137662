#include "patterns/file_search.h"

#include <sys/stat.h>

#include <utility>
#include <vector>

#include "fs/dir_handle.h"
#include "patterns/wildcard.h"
#include "runtime/path_text.h"

std::optional<Str> findFileBelow(std::string_view dir, std::string_view patterns, int maxDepth) {
  if (dir.empty() || patterns.empty()) return std::nullopt;
  // An explicit stack: a deep tree cannot exhaust the call stack. The entry
  // kinds come from the directory itself where the file system tells them,
  // so the common case costs no stat call per entry.
  std::vector<std::pair<Str, int>> stack{{Str(dir), 0}};
  while (!stack.empty()) {
    const auto [current, depth] = std::move(stack.back());
    stack.pop_back();
    DirHandle d(current.c_str(), O_NOFOLLOW);
    if (!d.ok()) continue;
    while (const dirent* e = d.next()) {
      bool isDir = e->d_type == DT_DIR;
      if (e->d_type == DT_UNKNOWN) {
        struct stat st {};
        isDir = ::fstatat(d.fd(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      }
      if (isDir) {
        if (maxDepth < 0 || depth < maxDepth)
          stack.emplace_back(pathJoin(current, e->d_name), depth + 1);
      } else if (wpMatch(e->d_name, patterns)) {
        return pathJoin(current, e->d_name);
      }
    }
  }
  return std::nullopt;
}
