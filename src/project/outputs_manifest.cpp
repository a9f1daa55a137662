#include "project/outputs_manifest.h"

#include <cstdio>
#include <cstdlib>
#include <set>

#include "fs/file_status.h"
#include "fs/fs_query.h"
#include "fs/fs_write.h"
#include "runtime/list.h"
#include "runtime/path_text.h"
#include "runtime/text.h"
#include "runtime/text_file.h"

namespace {

constexpr std::string_view kHeader = "kilnworks outputs 1";
// A manifest holds a line per output: far below this even for huge trees.
constexpr int64_t kMaxManifestBytes = 64 << 20;

bool parseNumber(std::string_view text, int64_t& out) {
  if (text.empty() || text.size() > 20) return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

// "o|d|i SIZE MTIME PATH", "c MTIME CTIME DIR" or "s NAME"; false for a
// line that does not parse.
bool parseLine(std::string_view line, OutputsManifest& m) {
  if (line.size() > 2 && line[0] == 's' && line[1] == ' ') {
    std::optional<Str> name = percentUnescape(line.substr(2));
    if (!name) return false;
    m.subProjects.push_back(std::move(*name));
    return true;
  }
  if (line.size() < 7 || line[1] != ' ' || std::string_view("odic").find(line[0]) == Str::npos)
    return false;
  const size_t a = line.find(' ', 2);
  const size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
  if (b == std::string_view::npos || b + 1 >= line.size()) return false;
  int64_t first = 0, second = 0;
  std::optional<Str> path = percentUnescape(line.substr(b + 1));
  if (!parseNumber(line.substr(2, a - 2), first) ||
      !parseNumber(line.substr(a + 1, b - a - 1), second) || !path)
    return false;
  if (line[0] == 'c') {
    m.dirs.push_back({first, second, std::move(*path)});
    return true;
  }
  m.files.push_back({line[0] == 'd', line[0] == 'i', first, second, std::move(*path)});
  return true;
}

// The directories of the intermediate files, with their times, that have
// not changed since CLOCK (the file system's time after they were taken): a
// change later in the same clock tick would leave the same times.
std::vector<DirStamp> stableDirs(const StrSet& intermediate, const Str& clockFile) {
  std::set<Str> paths;
  for (const Str& f : intermediate) paths.insert(pathDir(f));
  std::vector<DirStamp> dirs;
  for (const Str& d : paths) {
    const FileInfo info = readInfo(d);
    if (info.type == FileKind::Dir)
      dirs.push_back({static_cast<int64_t>(info.mtime), static_cast<int64_t>(info.targetCtime), d});
  }
  const std::optional<int64_t> clock = clockFile.empty() ? std::nullopt : fileSystemNow(clockFile);
  std::erase_if(dirs, [&](const DirStamp& d) {
    return !clock || d.mtime <= 0 || std::max(d.mtime, d.ctime) >= *clock;
  });
  return dirs;
}

}  // namespace

std::optional<OutputsManifest> readOutputsManifest(const Str& path) {
  if (!isKind(path, FileKind::File) || sizeOf(path) > kMaxManifestBytes) return std::nullopt;
  Str text;
  if (!readTextFile(path, text, {}, kMaxManifestBytes)) return std::nullopt;
  size_t pos = 0;
  Str line;
  if (!nextLine(text, pos, line) || line != kHeader) return std::nullopt;
  OutputsManifest m;
  while (nextLine(text, pos, line))
    if (!line.empty() && !parseLine(line, m)) return std::nullopt;
  return m;
}

OutputsManifest takeOutputsManifest(const StrSet& built, const StrSet& deployed,
                                    const StrVec& subProjects, const StrSet& intermediate,
                                    const Str& clockFile) {
  OutputsManifest m;
  for (const StrSet* set : {&built, &deployed, &intermediate}) {
    for (const Str& path : *set) {
      const auto [size, mtime] = sizeAndMtime(path);
      if (mtime <= 0) continue;  // never made (a skipped context): nothing to prove
      m.files.push_back({set == &deployed, set == &intermediate, size, mtime, path});
    }
  }
  m.dirs = stableDirs(intermediate, clockFile);
  m.subProjects = subProjects;
  return m;
}

bool writeOutputsManifest(const Str& path, const OutputsManifest& manifest) {
  Str text(kHeader);
  text.push_back('\n');
  char buf[64];
  for (const ManifestEntry& r : manifest.files) {
    std::snprintf(buf, sizeof buf, "%c %lld %lld ",
                  r.deployed       ? 'd'
                  : r.intermediate ? 'i'
                                   : 'o',
                  static_cast<long long>(r.size), static_cast<long long>(r.mtime));
    text += buf + percentEscape(r.path) + "\n";
  }
  for (const DirStamp& d : manifest.dirs) {
    std::snprintf(buf, sizeof buf, "c %lld %lld ", static_cast<long long>(d.mtime),
                  static_cast<long long>(d.ctime));
    text += buf + percentEscape(d.path) + "\n";
  }
  for (const Str& name : manifest.subProjects) text += "s " + percentEscape(name) + "\n";
  return writeIfChanged(path, text);
}

Str firstChangedOutput(const OutputsManifest& manifest) {
  // An object is not a product: its bytes are in what was linked from it.
  // While no entry of its directory was added, removed or renamed it is
  // still there, and the thousands of objects of a big tree need no stat.
  std::set<Str> vouched;
  for (const DirStamp& d : manifest.dirs) {
    const FileInfo now = readInfo(d.path);
    if (now.type == FileKind::Dir && static_cast<int64_t>(now.mtime) == d.mtime &&
        static_cast<int64_t>(now.targetCtime) == d.ctime)
      vouched.insert(d.path);
  }
  // A project's objects share a directory: it is looked up once.
  SiblingStats stats;
  for (const ManifestEntry& r : manifest.files) {
    if (r.intermediate && vouched.count(pathDir(r.path)) > 0) continue;
    const auto [size, mtime] = stats.sizeAndMtime(r.path);
    if (mtime != r.mtime || size != r.size) return r.path;
  }
  return {};
}
