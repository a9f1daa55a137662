#include "goals/command_log.h"

#include <fcntl.h>

#include <cstdint>
#include <cstdio>

#include "config/config_state.h"
#include "fs/fs_query.h"
#include "fs/fs_write.h"
#include "goals/goals_state.h"
#include "jobs/jobs_state.h"
#include "project/state_file.h"
#include "runtime/list.h"
#include "runtime/path_text.h"
#include "runtime/text.h"
#include "runtime/text_file.h"
#include "runtime/unique_fd.h"

namespace {

// Two independent 64-bit FNV-1a hashes: a change of flags must never be
// taken for no change.
Str hashText(std::string_view text) {
  uint64_t a = 0xcbf29ce484222325ULL, b = 0x84222325cbf29ce4ULL;
  for (unsigned char c : text) {
    a = (a ^ c) * 0x100000001b3ULL;
    b = (b ^ c) * 0x100000001b3ULL + 0x9e3779b97f4a7c15ULL;
  }
  char buf[33];
  std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(a),
                static_cast<unsigned long long>(b));
  return buf;
}

// Output paths go on one line each: '%', CR and LF are escaped.
Str escape(std::string_view path) {
  Str out;
  for (char c : path) {
    if (c == '%')
      out += "%25";
    else if (c == '\n')
      out += "%0A";
    else if (c == '\r')
      out += "%0D";
    else
      out.push_back(c);
  }
  return out;
}

Str unescape(std::string_view text) {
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

Str logPath() {
  return pathJoin(configState().vars.lookup("PROJ_BUILD_DIR"), kCommandLogName);
}

// The log is appended to while building, one line per event, so that a
// crash loses at most the line being written; a line that does not parse is
// skipped. On loading, a log much longer than its records is compacted.
void load() {
  GoalsState& g = goalsState();
  const Str path = logPath();
  if (g.cmdLogLoaded && g.cmdLogPath == path) return;
  g.cmdLogLoaded = true;
  g.cmdLogPath = path;
  g.cmdRecords.clear();
  Str text;
  if (!readStateFile(path, text) && exists(path, false)) {
    // Something that is not a log of ours: a fresh one takes its place, so
    // that appending neither waits on a FIFO nor adds to a damaged file.
    writeIfChanged(path, "");
    return;
  }
  size_t pos = 0, lines = 0;
  Str line;
  while (nextLine(text, pos, line)) {
    ++lines;
    const size_t blank = line.find(' ');
    if (blank == Str::npos || blank == 0 || blank + 1 >= line.size()) continue;
    const Str sig = line.substr(0, blank);
    const Str out = unescape(std::string_view(line).substr(blank + 1));
    if (sig == "-")
      g.cmdRecords.erase(out);
    else
      g.cmdRecords[out] = sig;
  }
  if (lines > 2 * g.cmdRecords.size() + 64) {
    Str compact;
    for (const auto& [out, sig] : g.cmdRecords) compact += sig + " " + escape(out) + "\n";
    writeIfChanged(path, compact);
  }
}

void append(const Str& line) {
  // O_NONBLOCK: should a FIFO have taken the log's place since it was
  // loaded, opening it fails instead of waiting for a reader.
  UniqueFd fd(::open(goalsState().cmdLogPath.c_str(),
                     O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
  if (fd.ok()) writeAll(fd.get(), line);
}

}  // namespace

Str commandSignature(std::string_view command) {
  GoalsState& g = goalsState();
  Str all(command);
  size_t pos = 0;
  Str word;
  while (nextWordUnquoted(command, pos, word)) {
    if (word.size() < 2 || word[0] != '@') continue;
    // One flag file serves every source of a project: it is read once.
    auto it = g.flagFiles.find(word);
    if (it == g.flagFiles.end()) {
      Str content;
      // Only a regular file is read: a FIFO would hang the run, and the
      // flag files are never large.
      if (readRegularFile(word.substr(1), content, kStateFileMaxBytes) != FileRead::kRead)
        content = Str("\0missing", 8);
      it = g.flagFiles.emplace(word, std::move(content)).first;
    }
    all += Str("\0@", 2) + word + '\0' + it->second;
  }
  return hashText(all);
}

bool commandChanged(const Str& output, const Str& signature) {
  load();
  auto it = goalsState().cmdRecords.find(output);
  return it == goalsState().cmdRecords.end() || it->second != signature;
}

void dropCommandRecord(const Str& output) {
  load();
  // Without a record there is nothing to forget.
  if (goalsState().cmdRecords.erase(output) > 0) append("- " + escape(output) + "\n");
}

void recordFinishedCommands() {
  std::vector<JobRecord>& done = jobsState().finishedCommands;
  if (done.empty()) return;
  load();
  GoalsState& g = goalsState();
  Str lines;
  for (const JobRecord& rec : done) {
    if (rec.exitCode != 0 || rec.output.empty() || rec.signature.empty()) continue;
    g.cmdRecords[rec.output] = rec.signature;
    lines += rec.signature + " " + escape(rec.output) + "\n";
  }
  done.clear();
  if (!lines.empty()) append(lines);
}
