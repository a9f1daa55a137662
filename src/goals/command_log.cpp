#include "goals/command_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "config/config_state.h"
#include "fs/file_status.h"
#include "fs/fs_query.h"
#include "fs/fs_write.h"
#include "goals/command_words.h"
#include "goals/dep_file.h"
#include "goals/goals_state.h"
#include "jobs/job_waits.h"
#include "log/logger.h"
#include "project/arch.h"
#include "project/project_state.h"
#include "runtime/clock.h"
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

const Str kMissingFlagFile("\0missing", 8);

// One flag file serves every source of a project: it is read once per step.
const Str& flagFileText(const Str& word) {
  GoalsState& g = goalsState();
  auto it = g.flagFiles.find(word);
  if (it == g.flagFiles.end()) {
    Str content;
    if (!readTextFile(word.substr(1), content)) content = kMissingFlagFile;
    it = g.flagFiles.emplace(word, std::move(content)).first;
  }
  return it->second;
}

// The log is appended to while building, one line per record, so that a
// crash loses at most the line being written; a line that does not parse
// (cut short, damaged, of an older format) is left out, and its output is
// made again. On loading, a log much longer than its records is compacted.
void load(const Str& path) {
  GoalsState& g = goalsState();
  if (g.cmdLogLoaded && g.cmdLogPath == path) return;
  g.cmdLogLoaded = true;
  g.cmdLogPath = path;
  g.cmdRecords.clear();
  g.cmdLogOpenLine = false;
  Str text, why;
  if (!readRegularFile(path, kCommandLogMaxBytes, text, why)) {
    if (exists(path, false)) {
      logMsg(kWarning, "Command log %s unusable (%s): every output is made again", path.c_str(),
             why.c_str());
      ::unlink(path.c_str());
    }
    return;
  }
  g.cmdLogOpenLine = !text.empty() && text.back() != '\n';
  size_t pos = 0, lines = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == Str::npos) end = text.size();
    const std::optional<LogLine> line = parseLogLine(std::string_view(text).substr(pos, end - pos));
    pos = end + 1;
    ++lines;
    if (!line) continue;
    if (line->record)
      g.cmdRecords[line->record->output] = std::move(*line->record);
    else
      g.cmdRecords.erase(line->forget);
  }
  if (lines > 2 * g.cmdRecords.size() + 64) {
    Str compact;
    for (const auto& [out, record] : g.cmdRecords) compact += recordLine(record);
    writeIfChanged(path, compact);
    g.cmdLogOpenLine = false;
  }
}

void append(Str lines) {
  GoalsState& g = goalsState();
  if (g.cmdLogOpenLine) lines.insert(0, "\n");
  // Never waits on a FIFO put in the log's place, and never follows a link.
  UniqueFd fd(::open(g.cmdLogPath.c_str(),
                     O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
  struct stat st;
  if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (writeAll(fd.get(), lines)) g.cmdLogOpenLine = false;
}

// The file system as the check sees it: each status looked at once for the
// life of the probe, and each hash kept for the run while its file's status
// stays the one it was taken with.
class DiskProbe : public FileProbe {
 public:
  explicit DiskProbe(bool cacheStatus) : cacheStatus_(cacheStatus) {}

  FileStatus status(const Str& path) override {
    if (!cacheStatus_) return fileStatus(path);
    auto it = statuses_.find(path);
    if (it == statuses_.end()) it = statuses_.emplace(path, fileStatus(path)).first;
    return it->second;
  }
  std::optional<uint64_t> digest(const Str& path, const FileStatus& expected) override {
    auto& cache = goalsState().digests;
    auto it = cache.find(path);
    if (it != cache.end() && it->second.first == expected) return it->second.second;
    std::optional<uint64_t> d = fileDigest(path, expected);
    if (d) cache[path] = {expected, *d};
    return d;
  }
  bool read(const Str& path, int64_t maxBytes, Str& text, Str& why) override {
    return readRegularFile(path, maxBytes, text, why);
  }

 private:
  bool cacheStatus_;
  std::map<Str, FileStatus> statuses_;
};

// A program as the shell finds it: a name with a '/' from the directory
// the command runs in, any other on PATH.
Str findProgram(const Str& name, const Str& baseDir) {
  if (name.find('/') != Str::npos) {
    const Str path = depPathAbsolute(name, baseDir);
    return isKind(path, FileKind::Executable) ? path : Str();
  }
  const char* env = std::getenv("PATH");
  size_t pos = 0;
  Str dir;
  while (nextItem(env != nullptr ? env : "", pos, dir, ":")) {
    const Str candidate = depPathAbsolute(pathJoin(dir, name), baseDir);
    if (isKind(candidate, FileKind::Executable)) return candidate;
  }
  return {};
}

}  // namespace

Str commandSignature(std::string_view command) {
  Str all(command);
  for (const ShellWord& w : shellWords(command)) {
    const Str& word = w.text;
    if (word.size() < 2 || word[0] != '@') continue;
    all += Str("\0@", 2) + word + '\0' + flagFileText(word);
  }
  return hashText(all);
}

OutputChecks::OutputChecks(const ProjectState& project)
    : probe_(std::make_unique<DiskProbe>(true)),
      logPath_(pathJoin(project.paths.buildDir, kCommandLogName)),
      project_(project) {}

OutputChecks::~OutputChecks() = default;

StrVec OutputChecks::tools(const Str& command, const Str& baseDir) {
  StrVec out;
  for (const Str& name : commandTools(command)) {
    auto it = toolPaths_.find(name);
    if (it == toolPaths_.end()) it = toolPaths_.emplace(name, findProgram(name, baseDir)).first;
    if (!it->second.empty()) out.push_back(it->second);
  }
  return out;
}

UpToDate OutputChecks::decide(const Str& out, const Str& command, const Str& signature,
                              const StrVec& inputs, OutputKind kind) {
  load(logPath_);
  GoalsState& g = goalsState();
  OutputJob job;
  job.output = out;
  job.signature = signature;
  job.baseDir = g.contextDir.empty() ? currentDir() : g.contextDir;
  job.inputs = inputs;
  job.tools = tools(command, job.baseDir);
  if (kind != OutputKind::Link) {
    job.depFile = depFilePathOf(project_, out);
    const FlagFileText flagFile = [](const Str& word) -> const Str* {
      const Str& text = flagFileText(word);
      return text == kMissingFlagFile ? nullptr : &text;
    };
    const Str sourceDir = inputs.empty() ? Str() : pathDir(inputs.front());
    job.searchDirs = includeSearchDirs(command, flagFile, sourceDir, job.baseDir);
  }
  auto it = g.cmdRecords.find(out);
  UpToDate d = decideOutput(job, it == g.cmdRecords.end() ? nullptr : &it->second, *probe_);
  if (d.refreshed) {
    append(recordLine(*d.refreshed));
    g.cmdRecords[out] = *d.refreshed;
  }
  if (d.dirty) {
    // The file system's own time, taken before the first job of the call
    // starts: a file changed at or after it may have changed under a job.
    if (started_ == 0) started_ = fileSystemNow(g.cmdLogPath).value_or(nowWallNs() - 2'000'000'000);
    g.pendingOutputs[out] = {std::move(job), std::move(d.before), started_};
    d.before = {};
  }
  return d;
}

void dropCommandRecord(const Str& output) {
  GoalsState& g = goalsState();
  // Only an output that was checked is submitted: the check loaded the log.
  if (!g.cmdLogLoaded) return;
  // Without a record there is nothing to forget.
  if (g.cmdRecords.erase(output) > 0) append(forgetLine(output));
  // The compiler writes a new dependency file; an old one must not stand in
  // for it when it does not.
  auto it = g.pendingOutputs.find(output);
  if (it != g.pendingOutputs.end() && !it->second.job.depFile.empty())
    ::unlink(it->second.job.depFile.c_str());
}

void recordFinishedCommands() {
  const std::vector<JobRecord> done = takeFinishedCommands();
  GoalsState& g = goalsState();
  // Every job waited for here was submitted after a check loaded the log.
  if (done.empty() || !g.cmdLogLoaded) return;
  DiskProbe probe(false);
  Str lines;
  for (const JobRecord& rec : done) {
    auto it = g.pendingOutputs.find(rec.output);
    if (it == g.pendingOutputs.end()) continue;
    if (rec.exitCode == 0 && it->second.job.signature == rec.signature) {
      OutputRecord r =
          recordAfterJob(it->second.job, std::move(it->second.before), it->second.started, probe);
      lines += recordLine(r);
      g.cmdRecords[rec.output] = std::move(r);
    }
    g.pendingOutputs.erase(it);
  }
  if (!lines.empty()) append(std::move(lines));
}
