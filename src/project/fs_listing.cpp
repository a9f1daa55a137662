/*
 * Lists files and directories from start paths into a ScanMap keyed by path, with a trailing '/'
 * on directories. Lister keeps a stack of pending directories. run seeds the stack with the
 * distinct start paths, or the current directory when there are none. It then pops each entry: a
 * non-directory is recorded, and a directory's entries are listed and its subdirectories pushed,
 * unless option '.' limits the listing to one level. Option 'L' follows links, and 'S' treats a
 * start path that is a link as an entry. Yes/no patterns and a type letter filter what is
 * recorded, while optional counters gather totals and error lines.
 */
#include "project/fs_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "project/fs/dir_handle.h"
#include "project/fs/fs_query.h"
#include "project/path_expand.h"
#include "project/wildcard.h"
#include "runtime/char_class.h"
#include "runtime/path_text.h"

namespace {

struct Pending {
  Str path;
  bool isStart;
};

class Lister {
 public:
  // The filter is upper-cased: 0 records every kind, and 'X' records only executable regular
  // files.
  Lister(std::string_view options, ScanMap& out, ScanCounters* counters, std::string_view yes,
         std::string_view no, char typeFilter)
      : out_(out),
        counters_(counters),
        yes_(yes),
        no_(no),
        filter_(static_cast<char>(toUpper(static_cast<unsigned char>(typeFilter)))) {
    oneLevel_ = options.find('.') != std::string_view::npos;
    follow_ = options.find('L') != std::string_view::npos;
    startLinkIsEntry_ = follow_ || options.find('S') != std::string_view::npos;
  }

  bool run(const StrVec& starts);

 private:
  // Under 'L' a link stands for its target in kind, size and time.
  FileInfo effective(FileInfo fi) const {
    if (follow_ && fi.type == 'L') {
      fi.type = fi.targetType;
      fi.size = fi.targetSize;
      fi.mtime = fi.targetMtime;
    }
    return fi;
  }
  bool passesType(const FileInfo& fi) const {
    if (filter_ == 0) return true;
    if (filter_ == 'X') return fi.type == 'F' && fi.executable;
    return fi.type == filter_;
  }
  // Counting only new keys means a directory reached from overlapping starts is counted once.
  void addDir(const Str& key, const FileInfo& fi) {
    if (out_.emplace(key, fi).second && counters_ != nullptr) ++counters_->dirs;
  }
  void addFile(const Str& key, const FileInfo& fi);
  void reportWrong(const Str& path);
  void listDir(const Pending& dir, const Str& examined);
  bool loopsToAncestor(const Str& entryPath);

  ScanMap& out_;
  ScanCounters* counters_;
  std::string_view yes_, no_;
  char filter_;
  bool oneLevel_ = false, follow_ = false, startLinkIsEntry_ = false;
  bool ok_ = true;
  std::vector<Pending> stack_;
  Str cwd_;
};

// totalSize adds targetSize while largestSize compares size, and an mtime of 0 counts as untimed.
void Lister::addFile(const Str& key, const FileInfo& fi) {
  if (!out_.emplace(key, fi).second || counters_ == nullptr) return;
  ScanCounters& c = *counters_;
  ++c.files;
  c.totalSize += fi.targetSize;
  if (static_cast<int64_t>(fi.mtime) > c.newestMtime)
    c.newestMtime = static_cast<int64_t>(fi.mtime);
  if (fi.size > c.largestSize) c.largestSize = fi.size;
  if (fi.mtime == 0) ++c.untimed;
}

// The result becomes false on every wrong path, but each path adds an error line only once.
void Lister::reportWrong(const Str& path) {
  ok_ = false;
  if (counters_ == nullptr) return;
  if (counters_->wrongPaths.insert(path).second)
    counters_->errors += "ls-fs-WP wrong path : " + path + "\n";
}

// A link loops when its resolved path is a proper prefix of its own absolute path. For example,
// /x/a/b/up pointing to /x/a starts with "/x/a/". A link that cannot be resolved is not a loop.
bool Lister::loopsToAncestor(const Str& entryPath) {
  const auto real = realPath(entryPath);
  if (!real) return false;
  Str abs = pathIsAbsolute(entryPath) ? entryPath : pathJoin(cwd_, entryPath);
  pathNormalise(abs);
  if (!abs.starts_with(*real + "/")) return false;
  if (counters_ != nullptr)
    counters_->errors += "fs loop err: from " + entryPath + " to " + *real + "\n";
  return true;
}

void Lister::listDir(const Pending& dir, const Str& examined) {
  DirHandle d(examined.c_str());
  // An unreadable directory leaves the result true and adds no error line.
  if (!d.ok()) return;  // unreadable directories are skipped quietly
  while (const dirent* e = d.next()) {
    const std::string_view name = e->d_name;
    const Str path = dir.path.empty() ? Str(name) : pathJoin(dir.path, name);
    FileInfo fi = readInfoAt(d.fd(), e->d_name);
    // The check runs before effective(), which would hide the link; it is needed only when
    // following links recursively.
    if (follow_ && !oneLevel_ && fi.type == 'L' && loopsToAncestor(path)) continue;
    fi = effective(fi);
    if (fi.type == 'D') {
      const Str asDir = path + "/";
      // Descent is tested against the no-pattern alone, so a directory that fails the yes-pattern
      // is still entered and its files can match. The trailing '/' lets directory-only patterns
      // apply.
      if (!oneLevel_ && wpAllowNamePath(name, asDir, {}, no_)) stack_.push_back({path, false});
      if (wpAllowNamePath(name, asDir, yes_, no_) && passesType(fi)) addDir(asDir, fi);
    } else if (wpAllowNamePath(name, path, yes_, no_) && passesType(fi)) {
      addFile(path, fi);
    }
  }
}

bool Lister::run(const StrVec& starts) {
  cwd_ = currentDir();
  StrSet visited;
  for (const Str& s : starts) {
    Str p = s;
    pathStripTrailing(p);
    // Trailing separators are stripped first, so "src/" and "src" are listed once.
    if (visited.insert(p).second) stack_.push_back({p, true});
  }
  // With no starts, the key "" lists the current directory and its entries get bare names.
  if (stack_.empty()) stack_.push_back({"", true});
  while (!stack_.empty()) {
    const Pending top = std::move(stack_.back());
    stack_.pop_back();
    // "" and "." are examined as the current directory and ".." as its parent, while keys keep the
    // path as given.
    const Str examined = top.path.empty() || top.path == "." ? cwd_
                         : top.path == ".."                  ? pathDir(cwd_)
                                                             : top.path;
    const FileInfo raw = readInfo(examined);
    // A type of 0 means the path could not be read. It is reported and the other starts continue.
    if (raw.type == 0) {
      reportWrong(top.path);
      continue;
    }
    const FileInfo fi = effective(raw);
    const bool linkAsEntry = top.isStart && startLinkIsEntry_ && raw.type == 'L';
    // A start whose target is a directory is listed even without 'L', unless 'L' or 'S' makes the
    // link an entry. Deeper links are listed only when 'L' gives them a directory type.
    const bool isDir = raw.targetType == 'D' && !linkAsEntry && (top.isStart || fi.type == 'D');
    if (!isDir) {
      if (wpAllowNamePath(pathBase(examined), examined, yes_, no_) && passesType(fi))
        addFile(examined, fi);
      continue;
    }
    // The start directory itself is recorded, except the default "" start.
    if (top.isStart && !top.path.empty()) {
      Str key = top.path;
      pathEnsureTrailing(key);
      if (wpAllow(key, yes_, no_) && passesType(fi)) addDir(key, fi);
    }
    listDir(top, examined);
  }
  return ok_;
}

}  // namespace

bool lsFsPaths(std::string_view options, ScanMap& out, ScanCounters* counters, const StrVec& starts,
               std::string_view yes, std::string_view no, char typeFilter) {
  Lister lister(options, out, counters, yes, no, typeFilter);
  return lister.run(starts);
}

bool lsFsWP(std::string_view options, ScanMap& out, ScanCounters* counters, std::string_view start,
            std::string_view yes, std::string_view no, char typeFilter) {
  StrVec starts;
  // Patterns in START are expanded into separate start paths first.
  expandPathPatterns(start, starts);
  return lsFsPaths(options, out, counters, starts, yes, no, typeFilter);
}

bool lsFs(std::string_view options, ScanMap& out, ScanCounters* counters, std::string_view start,
          char typeFilter) {
  return lsFsWP(options, out, counters, start, {}, {}, typeFilter);
}
