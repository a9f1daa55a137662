#include "goals/output_record.h"

#include <charconv>
#include <cstdio>

#include "runtime/text.h"

namespace {

// Each line ends with a hash of what comes before it: a line cut short by a
// crash, or damaged on disk, is left out rather than misread.
Str checkOf(std::string_view text) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ULL;
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

Str statusText(const FileStatus& s) {
  if (!s.exists) return "-";
  return std::to_string(s.mtimeNs) + "," + std::to_string(s.ctimeNs) + "," +
         std::to_string(s.size) + "," + std::to_string(s.inode) + "," + std::to_string(s.device);
}

Str digestText(const std::optional<uint64_t>& digest, bool unsure) {
  if (unsure) return "?";
  if (!digest) return "-";
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(*digest));
  return buf;
}

template <class T>
bool number(std::string_view text, T& value, int base = 10) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  return ec == std::errc() && ptr == end && !text.empty();
}

std::optional<FileStatus> parseStatus(std::string_view text) {
  FileStatus s;
  if (text == "-") return s;
  std::string_view parts[5];
  for (int i = 0; i < 5; ++i) {
    const size_t comma = i < 4 ? text.find(',') : text.size();
    if (comma == std::string_view::npos) return std::nullopt;
    parts[i] = text.substr(0, comma);
    text.remove_prefix(i < 4 ? comma + 1 : comma);
  }
  s.exists = true;
  if (!number(parts[0], s.mtimeNs) || !number(parts[1], s.ctimeNs) || !number(parts[2], s.size) ||
      !number(parts[3], s.inode) || !number(parts[4], s.device))
    return std::nullopt;
  return s;
}

bool parseDigest(std::string_view text, std::optional<uint64_t>& digest, bool& unsure) {
  if (text == "?") {
    unsure = true;
    return true;
  }
  if (text == "-") return true;
  uint64_t d = 0;
  if (text.size() != 16 || !number(text, d, 16)) return false;
  digest = d;
  return true;
}

std::vector<std::string_view> fieldsOf(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? Str::npos : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

Str withCheck(Str body) {
  body += "\t" + checkOf(body) + "\n";
  return body;
}

}  // namespace

Str recordLine(const OutputRecord& record) {
  Str body = "R\t" + percentEscape(record.output) + "\t" + percentEscape(record.signature) + "\t" +
             statusText(record.outputStatus) + "\t" + digestText(record.outputDigest, false);
  for (const RecordEntry& e : record.entries)
    body += "\t" + Str(1, static_cast<char>(e.kind)) + percentEscape(e.path) + "\t" +
            statusText(e.status) + "\t" + digestText(e.digest, e.unsure);
  return withCheck(std::move(body));
}

Str forgetLine(std::string_view output) {
  return withCheck("F\t" + percentEscape(output));
}

std::optional<LogLine> parseLogLine(std::string_view line) {
  const size_t lastTab = line.rfind('\t');
  if (lastTab == std::string_view::npos ||
      line.substr(lastTab + 1) != checkOf(line.substr(0, lastTab)))
    return std::nullopt;
  const std::vector<std::string_view> f = fieldsOf(line.substr(0, lastTab));
  LogLine out;
  if (f[0] == "F" && f.size() == 2) {
    std::optional<Str> output = percentUnescape(f[1]);
    if (!output || output->empty()) return std::nullopt;
    out.forget = std::move(*output);
    return out;
  }
  if (f[0] != "R" || f.size() < 5 || (f.size() - 5) % 3 != 0) return std::nullopt;
  OutputRecord r;
  std::optional<Str> output = percentUnescape(f[1]), signature = percentUnescape(f[2]);
  std::optional<FileStatus> status = parseStatus(f[3]);
  if (!output || output->empty() || !signature || !status) return std::nullopt;
  r.output = std::move(*output);
  r.signature = std::move(*signature);
  r.outputStatus = *status;
  bool unsure = false;
  if (!parseDigest(f[4], r.outputDigest, unsure) || unsure) return std::nullopt;
  for (size_t i = 5; i < f.size(); i += 3) {
    RecordEntry e;
    if (f[i].empty()) return std::nullopt;
    const char kind = f[i][0];
    if (kind != 'p' && kind != 't' && kind != 'd' && kind != 'x') return std::nullopt;
    e.kind = static_cast<EntryKind>(kind);
    std::optional<Str> path = percentUnescape(f[i].substr(1));
    std::optional<FileStatus> s = parseStatus(f[i + 1]);
    if (!path || path->empty() || !s || !parseDigest(f[i + 2], e.digest, e.unsure))
      return std::nullopt;
    e.path = std::move(*path);
    e.status = *s;
    r.entries.push_back(std::move(e));
  }
  out.record = std::move(r);
  return out;
}
