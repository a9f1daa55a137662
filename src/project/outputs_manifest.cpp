#include "project/outputs_manifest.h"

#include <cstdio>
#include <cstdlib>

#include "fs/fs_query.h"
#include "fs/fs_write.h"
#include "runtime/list.h"
#include "runtime/text_file.h"

namespace {

constexpr std::string_view kHeader = "kilnworks outputs 1";
// A manifest holds a line per output: far below this even for huge trees.
constexpr int64_t kMaxManifestBytes = 64 << 20;

// Paths go on one line each: '%', CR and LF are escaped.
Str escapePath(std::string_view path) {
  Str out;
  for (char c : path) {
    if (c == '%') {
      out += "%25";
    } else if (c == '\n') {
      out += "%0A";
    } else if (c == '\r') {
      out += "%0D";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

Str unescapePath(std::string_view text) {
  Str out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const std::string_view code = text.substr(i + 1, 2);
      const char c = code == "25" ? '%' : code == "0A" ? '\n' : code == "0D" ? '\r' : 0;
      if (c != 0) {
        out.push_back(c);
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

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
    m.subProjects.push_back(unescapePath(line.substr(2)));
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
  r.path = unescapePath(line.substr(b + 1));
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
    text += buf + escapePath(r.path) + "\n";
  }
  for (const Str& name : manifest.subProjects) text += "s " + escapePath(name) + "\n";
  return writeIfChanged(path, text);
}

Str firstChangedOutput(const OutputsManifest& manifest) {
  for (const ManifestEntry& r : manifest.files) {
    const auto [size, mtime] = sizeAndMtime(r.path);
    if (mtime != r.mtime || size != r.size) return r.path;
  }
  return {};
}
