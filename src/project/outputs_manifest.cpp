#include "project/outputs_manifest.h"

#include <cstdio>
#include <cstdlib>

#include "fs/fs_query.h"
#include "fs/fs_write.h"
#include "runtime/list.h"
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

// "o|d SIZE MTIME PATH" or "s NAME"; false for a line that does not parse.
bool parseLine(std::string_view line, OutputsManifest& m) {
  if (line.size() > 2 && line[0] == 's' && line[1] == ' ') {
    std::optional<Str> name = percentUnescape(line.substr(2));
    if (!name) return false;
    m.subProjects.push_back(std::move(*name));
    return true;
  }
  if (line.size() < 7 || (line[0] != 'o' && line[0] != 'd') || line[1] != ' ') return false;
  const size_t a = line.find(' ', 2);
  const size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
  if (b == std::string_view::npos || b + 1 >= line.size()) return false;
  ManifestEntry r;
  r.deployed = line[0] == 'd';
  if (!parseNumber(line.substr(2, a - 2), r.size) ||
      !parseNumber(line.substr(a + 1, b - a - 1), r.mtime))
    return false;
  std::optional<Str> path = percentUnescape(line.substr(b + 1));
  if (!path) return false;
  r.path = std::move(*path);
  m.files.push_back(std::move(r));
  return true;
}

}  // namespace

std::optional<OutputsManifest> readOutputsManifest(const Str& path) {
  if (!isKind(path, 'F') || sizeOf(path) > kMaxManifestBytes) return std::nullopt;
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
                                    const StrVec& subProjects) {
  OutputsManifest m;
  for (const StrSet* set : {&built, &deployed}) {
    for (const Str& path : *set) {
      const auto [size, mtime] = sizeAndMtime(path);
      if (mtime <= 0) continue;  // never made (a skipped context): nothing to prove
      m.files.push_back({set == &deployed, size, mtime, path});
    }
  }
  m.subProjects = subProjects;
  return m;
}

bool writeOutputsManifest(const Str& path, const OutputsManifest& manifest) {
  Str text(kHeader);
  text.push_back('\n');
  char buf[64];
  for (const ManifestEntry& r : manifest.files) {
    std::snprintf(buf, sizeof buf, "%c %lld %lld ", r.deployed ? 'd' : 'o',
                  static_cast<long long>(r.size), static_cast<long long>(r.mtime));
    text += buf + percentEscape(r.path) + "\n";
  }
  for (const Str& name : manifest.subProjects) text += "s " + percentEscape(name) + "\n";
  return writeIfChanged(path, text);
}

Str firstChangedOutput(const OutputsManifest& manifest) {
  // A project's objects share a directory: it is looked up once.
  SiblingStats stats;
  for (const ManifestEntry& r : manifest.files) {
    const auto [size, mtime] = stats.sizeAndMtime(r.path);
    if (mtime != r.mtime || size != r.size) return r.path;
  }
  return {};
}
