#include "patterns/fs_listing.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "fs/dir_handle.h"
#include "fs/fs_query.h"
#include "patterns/path_expand.h"
#include "patterns/wildcard.h"
#include "runtime/char_class.h"
#include "runtime/path_text.h"
#include "runtime/processors.h"

namespace {

// A second thread joins the walk once this many directories wait: small
// listings never pay for it, large trees split their stat calls over two cores.
constexpr size_t kHelperThreshold = 8;

// A directory still to be read: KEY_PATH is what its entries' keys start
// with, OPEN_PATH what is opened (the two differ for the working directory).
struct DirToRead {
  Str keyPath;
  Str openPath;
};

// What one walker found; merged into the map by the calling thread.
struct Findings {
  struct Entry {
    Str key;
    FileInfo info;
    bool dir;
  };
  std::vector<Entry> entries;
  StrVec loopErrors;
  StrVec tooLong;
  StrVec skippedLinks;
  StrVec readDirs;
};

class Lister {
 public:
  Lister(std::string_view options, ScanMap& out, ScanCounters* counters, std::string_view yes,
         std::string_view no, FileKind typeFilter)
      : out_(out), counters_(counters), yes_(yes), no_(no), filter_(typeFilter) {
    oneLevel_ = options.find('.') != std::string_view::npos;
    follow_ = options.find('L') != std::string_view::npos;
    startLinkIsEntry_ = follow_ || options.find('S') != std::string_view::npos;
  }

  bool run(const StrVec& starts);

 private:
  // Under 'L' a link stands for its target in kind, size and time.
  FileInfo effective(FileInfo fi) const {
    if (follow_ && fi.type == FileKind::Link) {
      fi.type = fi.targetType;
      fi.size = fi.targetSize;
      fi.mtime = fi.targetMtime;
    }
    return fi;
  }
  bool passesType(const FileInfo& fi) const {
    if (filter_ == FileKind::None) return true;
    if (filter_ == FileKind::Executable) return fi.type == FileKind::File && fi.executable;
    return fi.type == filter_;
  }
  void addDir(const Str& key, const FileInfo& fi) {
    if (out_.emplace(key, fi).second && counters_ != nullptr) ++counters_->dirs;
  }
  void addFile(const Str& key, const FileInfo& fi);
  void reportWrong(const Str& path);
  void startPath(const Str& path);
  void listDir(const DirToRead& dir, Findings& found, std::vector<DirToRead>& subdirs) const;
  bool loopsToAncestor(const Str& entryPath, Findings& found) const;
  void walk(Findings& found);
  void merge(Findings& found);

  ScanMap& out_;
  ScanCounters* counters_;
  std::string_view yes_, no_;
  FileKind filter_;
  bool oneLevel_ = false, follow_ = false, startLinkIsEntry_ = false;
  bool ok_ = true;
  std::atomic<bool> walkFailed_{false};  ///< a reader could not store what it found
  Str cwd_;

  // The shared walk: directories waiting, and how many are being read.
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<DirToRead> waiting_;
  int reading_ = 0;
};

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

void Lister::reportWrong(const Str& path) {
  ok_ = false;
  if (counters_ == nullptr) return;
  if (counters_->wrongPaths.insert(path).second)
    counters_->errors += "ls-fs-WP wrong path : " + path + "\n";
}

bool Lister::loopsToAncestor(const Str& entryPath, Findings& found) const {
  const auto real = realPath(entryPath);
  if (!real) return false;
  Str abs = pathIsAbsolute(entryPath) ? entryPath : pathJoin(cwd_, entryPath);
  pathNormalise(abs);
  if (!abs.starts_with(*real + "/")) return false;
  found.loopErrors.push_back("fs loop err: from " + entryPath + " to " + *real + "\n");
  return true;
}

// Reads one directory; touches nothing shared, so two walkers can run it.
void Lister::listDir(const DirToRead& dir, Findings& found, std::vector<DirToRead>& subdirs) const {
  found.readDirs.push_back(dir.openPath.empty() ? cwd_ : dir.openPath);
  DirHandle d(dir.openPath.c_str());
  if (!d.ok()) return;  // unreadable directories are skipped quietly
  while (const dirent* e = d.next()) {
    const std::string_view name = e->d_name;
    const Str path = dir.keyPath.empty() ? Str(name) : pathJoin(dir.keyPath, name);
    // No system call takes such a path: whatever is done with the entry later
    // (compile it, read a directory) would fail far from here.
    const size_t absoluteSize = pathIsAbsolute(path) ? path.size() : cwd_.size() + 1 + path.size();
    if (absoluteSize >= PATH_MAX) {
      found.tooLong.push_back(path);
      continue;
    }
    FileInfo fi = readInfoAt(d.fd(), e->d_name);
    if (follow_ && !oneLevel_ && fi.type == FileKind::Link && loopsToAncestor(path, found))
      continue;
    fi = effective(fi);
    if (fi.type == FileKind::Dir) {
      Str asDir = path + "/";
      if (!oneLevel_ && wpAllowNamePath(name, asDir, {}, no_)) subdirs.push_back({path, path});
      if (wpAllowNamePath(name, asDir, yes_, no_) && passesType(fi))
        found.entries.push_back({std::move(asDir), fi, true});
    } else if (wpAllowNamePath(name, path, yes_, no_)) {
      if (passesType(fi))
        found.entries.push_back({path, fi, false});
      else if (fi.type == FileKind::Link && (filter_ == FileKind::File || filter_ == FileKind::Dir))
        found.skippedLinks.push_back(path);  // a link to a file or directory, not followed
    }
  }
}

void Lister::walk(Findings& found) {
  std::vector<DirToRead> subdirs;
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return !waiting_.empty() || reading_ == 0; });
    if (waiting_.empty()) break;  // nothing waits and nobody reads: done
    const DirToRead dir = std::move(waiting_.back());
    waiting_.pop_back();
    ++reading_;
    lock.unlock();
    subdirs.clear();
    // An exception may not leave the helper thread (it would end the
    // process), and a reader that stopped counting would hang the other one.
    try {
      listDir(dir, found, subdirs);
    } catch (...) {
      walkFailed_ = true;
    }
    lock.lock();
    for (DirToRead& s : subdirs) waiting_.push_back(std::move(s));
    --reading_;
    cv_.notify_all();
  }
  cv_.notify_all();
}

void Lister::merge(Findings& found) {
  for (Findings::Entry& e : found.entries) {
    if (e.dir)
      addDir(e.key, e.info);
    else
      addFile(e.key, e.info);
  }
  if (counters_ != nullptr) {
    counters_->skippedLinks.insert(found.skippedLinks.begin(), found.skippedLinks.end());
    counters_->readDirs.insert(found.readDirs.begin(), found.readDirs.end());
  }
}

// A start path: missing, an entry of its own, or a directory to read.
void Lister::startPath(const Str& path) {
  const Str examined = path.empty() || path == "." ? cwd_ : path == ".." ? pathDir(cwd_) : path;
  const FileInfo raw = readInfo(examined);
  if (raw.type == FileKind::None) {
    reportWrong(path);
    return;
  }
  const FileInfo fi = effective(raw);
  const bool linkAsEntry = startLinkIsEntry_ && raw.type == FileKind::Link;
  if (raw.targetType != FileKind::Dir || linkAsEntry) {
    if (wpAllowNamePath(pathBase(examined), examined, yes_, no_) && passesType(fi))
      addFile(examined, fi);
    return;
  }
  if (!path.empty()) {
    Str key = path;
    pathEnsureTrailing(key);
    if (wpAllow(key, yes_, no_) && passesType(fi)) addDir(key, fi);
  }
  waiting_.push_back({path, examined});
}

bool Lister::run(const StrVec& starts) {
  cwd_ = currentDir();
  StrSet visited;
  StrVec stack;
  for (const Str& s : starts) {
    Str p = s;
    pathStripTrailing(p);
    if (visited.insert(p).second) stack.push_back(p);
  }
  if (stack.empty()) stack.push_back("");
  // Start paths are taken last first, which fixes the order of their messages.
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) startPath(*it);

  Findings mine, helpers;
  std::thread helper;
  {
    // Walk alone until enough directories wait to be worth a second reader.
    std::vector<DirToRead> subdirs;
    bool helperWanted = !oneLevel_ && onlineProcessors() > 1;
    while (!waiting_.empty()) {
      if (helperWanted && waiting_.size() >= kHelperThreshold) {
        try {
          helper = std::thread([this, &helpers] { walk(helpers); });
          break;
        } catch (const std::system_error&) {
          helperWanted = false;  // no second thread to be had: read the rest alone
        }
      }
      const DirToRead dir = std::move(waiting_.back());
      waiting_.pop_back();
      subdirs.clear();
      listDir(dir, mine, subdirs);
      for (DirToRead& s : subdirs) waiting_.push_back(std::move(s));
    }
  }
  if (helper.joinable()) {
    walk(mine);
    helper.join();
  }
  merge(mine);
  merge(helpers);
  if (walkFailed_) ok_ = false;
  if (counters_ != nullptr) {
    // Two readers find loops in no fixed order; sorted, the text is the same every run.
    StrVec loops = std::move(mine.loopErrors);
    loops.insert(loops.end(), helpers.loopErrors.begin(), helpers.loopErrors.end());
    std::sort(loops.begin(), loops.end());
    for (const Str& l : loops) counters_->errors += l;
    StrVec& tooLong = counters_->tooLong;
    const size_t before = tooLong.size();
    tooLong.insert(tooLong.end(), mine.tooLong.begin(), mine.tooLong.end());
    tooLong.insert(tooLong.end(), helpers.tooLong.begin(), helpers.tooLong.end());
    std::sort(tooLong.begin() + static_cast<std::ptrdiff_t>(before), tooLong.end());
  }
  return ok_;
}

}  // namespace

bool lsFsPaths(std::string_view options, ScanMap& out, ScanCounters* counters, const StrVec& starts,
               std::string_view yes, std::string_view no, FileKind typeFilter) {
  Lister lister(options, out, counters, yes, no, typeFilter);
  return lister.run(starts);
}

bool lsFsWP(std::string_view options, ScanMap& out, ScanCounters* counters, std::string_view start,
            std::string_view yes, std::string_view no, FileKind typeFilter) {
  StrVec starts;
  expandPathPatterns(start, starts);
  return lsFsPaths(options, out, counters, starts, yes, no, typeFilter);
}

bool lsFs(std::string_view options, ScanMap& out, ScanCounters* counters, std::string_view start,
          FileKind typeFilter) {
  return lsFsWP(options, out, counters, start, {}, {}, typeFilter);
}
