#include "goals/run_proof.h"

#include <algorithm>
#include <charconv>

#include "config/config_state.h"
#include "fs/fs_change.h"
#include "fs/fs_query.h"
#include "fs/fs_write.h"
#include "jobs/job_setup.h"
#include "patterns/fs_listing.h"
#include "project/outputs_manifest.h"
#include "project/project_state.h"
#include "project/work_dirs.h"
#include "runtime/content_hash.h"
#include "runtime/list.h"
#include "runtime/path_text.h"
#include "runtime/text.h"

namespace {

constexpr std::string_view kHeader = "kilnworks skip proof 1";
constexpr std::string_view kEnd = "end";
constexpr int64_t kSecondNs = 1'000'000'000;
// A proof holds a line per file of one project: far below this.
constexpr int64_t kMaxProofBytes = int64_t{64} << 20;
// Deeper than any real tree; a manifest naming itself must not loop forever.
constexpr int kMaxDepth = 64;

// Values that differ from run to run without meaning anything: the job
// budget's pipe or FIFO and directory, and what a shell puts into the
// environment of the command it runs.
bool perRunName(std::string_view name) {
  return name == "MAKEFLAGS" || name == "MFLAGS" || name == kTokensDirVar || name == "PWD" ||
         name == "OLDPWD" || name == "SHLVL" || name == "_";
}

bool parseSigned(std::string_view text, int64_t& out) {
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, out);
  return !text.empty() && r.ec == std::errc() && r.ptr == end;
}

bool parseUnsigned(std::string_view text, uint64_t& out) {
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, out);
  return !text.empty() && text[0] != '-' && r.ec == std::errc() && r.ptr == end;
}

// "e KIND MTIME CTIME SIZE INODE DEVICE PATH", KIND '-' for a missing path.
bool parseEntry(std::string_view line, ProofEntry& e) {
  std::string_view fields[6];
  size_t pos = 2;
  for (auto& f : fields) {
    const size_t blank = line.find(' ', pos);
    if (blank == std::string_view::npos) return false;
    f = line.substr(pos, blank - pos);
    pos = blank + 1;
  }
  if (fields[0].size() != 1) return false;
  const bool missing = fields[0][0] == '-';
  e.kind = missing ? FileKind::None : kindFromLetter(fields[0][0]);
  if (!missing && e.kind == FileKind::None) return false;
  FileStatus& s = e.status;
  s.exists = !missing;
  if (!parseSigned(fields[1], s.mtimeNs) || !parseSigned(fields[2], s.ctimeNs) ||
      !parseSigned(fields[3], s.size) || !parseUnsigned(fields[4], s.inode) ||
      !parseUnsigned(fields[5], s.device))
    return false;
  std::optional<Str> path = percentUnescape(line.substr(pos));
  if (!path || path->empty()) return false;
  e.path = std::move(*path);
  return true;
}

// A file system that keeps whole seconds only is compared by seconds.
bool changedSince(int64_t t, int64_t since) {
  if (t >= since) return true;
  return t % kSecondNs == 0 && t / kSecondNs >= since / kSecondNs;
}

Str absolute(const Str& path, const Str& base) {
  Str abs = pathIsAbsolute(path) ? path : pathJoin(base, path);
  pathNormalise(abs);
  pathStripTrailing(abs);
  return abs;
}

// The regular files directly in DIR but the names in SKIP.
void addFilesIn(const Str& dir, std::initializer_list<std::string_view> skip, StrSet& out) {
  ScanMap files;
  lsFsPaths(".", files, nullptr, {dir}, {}, {}, FileKind::File);
  for (const auto& entry : files) {
    const Str name = pathBase(entry.first);
    if (std::find(skip.begin(), skip.end(), name) == skip.end())
      out.insert(absolute(entry.first, dir));
  }
}

// The state files and the outputs of the project NAME and of its
// sub-projects, as their records of outputs name them.
void addStateAndOutputs(const Str& name, bool self, int depth, StrSet& out, StrSet& seen) {
  if (!seen.insert(name).second || depth > kMaxDepth) return;
  const Str build = buildDirOf(name), touch = touchDirOf(name);
  // Read by the decision, so noted even when missing: one that appears
  // later changes what the decision sees.
  for (const char* file : {"LS_ARCH", "TXT_CACHE_INFO", "TXT_DEPS_LIBS", kOutputsManifestName})
    out.insert(absolute(file, build));
  out.insert(absolute("STEP_SUCCESS", touch));
  // Whatever else the lists hold. The directories themselves are left out:
  // the proof itself is renamed into one of them after it is taken. Each run
  // stamps its own start and saved state, which only a parent reads.
  addFilesIn(build, {kRunProofName}, out);
  if (self)
    addFilesIn(touch, {"RUN_START", kStateSavedName}, out);
  else
    addFilesIn(touch, {"RUN_START"}, out);
  const std::optional<OutputsManifest> m =
      readOutputsManifest(pathJoin(build, kOutputsManifestName));
  if (!m) return;
  for (const ManifestEntry& e : m->files) out.insert(absolute(e.path, build));
  for (const Str& sub : m->subProjects) addStateAndOutputs(sub, false, depth + 1, out, seen);
}

}  // namespace

uint64_t proofKey(const ProofKeyParts& parts) {
  StrVec env;
  for (const Str& entry : parts.env) {
    const std::string_view name = std::string_view(entry).substr(0, entry.find('='));
    if (!perRunName(name)) env.push_back(entry);
  }
  std::sort(env.begin(), env.end());
  ContentHash hash;
  // Each piece ends in a NUL, which none of them can hold: no two different
  // lists of pieces give the same bytes.
  const auto add = [&hash](std::string_view piece) {
    hash.update(piece);
    hash.update(std::string_view("\0", 1));
  };
  add(kHeader);
  for (const Str* s : {&parts.cwd, &parts.host, &parts.program, &parts.mainConfDir}) add(*s);
  add("args");
  for (const Str& a : parts.args) add(a);
  add("env");
  for (const Str& e : env) add(e);
  return hash.digest();
}

RunProof takeRunProof(int64_t takenAt, uint64_t key, const StrSet& paths,
                      const StatusProbe& probe) {
  RunProof proof;
  proof.takenAt = takenAt;
  proof.key = key;
  proof.entries.reserve(paths.size());
  for (const Str& path : paths) {
    ProofEntry e;
    e.path = path;
    e.status = probe(path, e.kind);
    if (!e.status.exists) e.kind = FileKind::None;
    proof.entries.push_back(std::move(e));
  }
  return proof;
}

Str runProofText(const RunProof& proof) {
  Str text(kHeader);
  text += "\nt " + std::to_string(proof.takenAt) + "\nk " + std::to_string(proof.key) + "\n";
  text += "l " + percentEscape(proof.log) + "\n";
  for (const ProofEntry& e : proof.entries) {
    const FileStatus& s = e.status;
    text += "e ";
    text += e.kind == FileKind::None ? '-' : kindLetter(e.kind);
    for (const int64_t v : {s.mtimeNs, s.ctimeNs, s.size}) text += " " + std::to_string(v);
    for (const uint64_t v : {s.inode, s.device}) text += " " + std::to_string(v);
    text += " " + percentEscape(e.path) + "\n";
  }
  text += kEnd;
  text += "\n";
  return text;
}

std::optional<RunProof> parseRunProof(std::string_view text) {
  size_t pos = 0;
  Str line;
  RunProof proof;
  if (!nextLine(text, pos, line) || line != kHeader) return std::nullopt;
  if (!nextLine(text, pos, line) || !line.starts_with("t ") ||
      !parseSigned(std::string_view(line).substr(2), proof.takenAt) || proof.takenAt <= 0)
    return std::nullopt;
  if (!nextLine(text, pos, line) || !line.starts_with("k ") ||
      !parseUnsigned(std::string_view(line).substr(2), proof.key))
    return std::nullopt;
  if (!nextLine(text, pos, line) || !line.starts_with("l ")) return std::nullopt;
  std::optional<Str> log = percentUnescape(std::string_view(line).substr(2));
  if (!log) return std::nullopt;
  proof.log = std::move(*log);
  while (nextLine(text, pos, line)) {
    if (line == kEnd) return pos == text.size() ? std::optional(std::move(proof)) : std::nullopt;
    ProofEntry e;
    if (!line.starts_with("e ") || !parseEntry(line, e)) return std::nullopt;
    proof.entries.push_back(std::move(e));
  }
  return std::nullopt;  // cut short: no end line
}

Str proofDoubt(const RunProof& proof, uint64_t key, const StatusProbe& probe) {
  if (proof.key != key) return "other arguments or environment";
  for (const ProofEntry& e : proof.entries) {
    if (e.status.exists && (changedSince(e.status.ctimeNs, proof.takenAt) ||
                            changedSince(e.status.mtimeNs, proof.takenAt)))
      return "changed while its run went on: " + e.path;
    FileKind kind = FileKind::None;
    const FileStatus now = probe(e.path, kind);
    if (now != e.status || (now.exists && kind != e.kind)) return "changed: " + e.path;
  }
  return {};
}

StrSet decisionInputs(const ProjectState& p, const Str& startDir) {
  ConfigState& c = configState();
  const Str here = currentDir();
  StrSet out;
  for (const auto& entry : p.scanAll) out.insert(absolute(entry.first, here));
  for (const Str& dir : p.scanDirs) out.insert(absolute(dir, here));
  for (const auto& entry : p.incFiles) out.insert(absolute(entry.first, here));
  for (const Str& dir : p.incDirs) out.insert(absolute(dir, here));
  // A configuration file that appears beside the ones read (a project file
  // of another name, a file of the main directory) changes its directory.
  for (const auto& entry : c.used.files) {
    const Str file = absolute(entry.first, here);
    out.insert(file);
    out.insert(pathDir(file));
  }
  // The main configuration directory is looked for upward: what lies between
  // this project and the directory it was started in is this project's to
  // watch; from there up, the parent looked for it itself (the key holds
  // what it found).
  const Str start = absolute(startDir, here);
  for (Str dir = absolute(here, here); !dir.empty() && dir != start;) {
    out.insert(dir);
    const Str up = pathDir(dir);
    if (up == dir || up.empty()) break;
    dir = absolute(up, here);
  }
  const Str exe = ownExePath();
  if (!exe.empty()) out.insert(exe);
  for (const auto& entry : p.libFiles) out.insert(absolute(entry.first, here));
  for (const Str& dir : p.libListedDirs) out.insert(absolute(dir, here));
  for (const Str& dir : p.libDeployDirs) out.insert(absolute(dir, here));
  // What each needed library says it needs in turn.
  for (const Str& lib : p.depLibNames) {
    const Str dir = absolute(deployDirOf(lib), here);
    out.insert(dir);
    for (const ArchRecord& rec : p.archs)
      for (const char* list : {"LS_NEED_LIBS-", "LS_NEED_LIBS_STD-"})
        out.insert(pathJoin(dir, list + rec.name));
  }
  StrSet seen;
  addStateAndOutputs(c.vars.lookup("PROJ_NAME"), true, 0, out, seen);
  return out;
}

bool writeProjectProof(const ProjectState& p, const ProofKeyParts& parts, std::string_view log) {
  RunProof proof =
      takeRunProof(p.runStartTime, proofKey(parts), decisionInputs(p, parts.cwd),
                   [](const Str& path, FileKind& kind) { return fileStatus(path, kind); });
  proof.log = Str(log);
  return writeIfChanged(pathJoin(p.paths.buildDir, kRunProofName), runProofText(proof));
}

void removeProjectProof(const ProjectPaths& paths) {
  const Str& build = paths.buildDir;
  if (!build.empty()) removePath(pathJoin(build, kRunProofName));
}

Str projectProofDoubt(const Str& buildDir, uint64_t key, Str& log) {
  const Str path = pathJoin(buildDir, kRunProofName);
  Str text, why;
  if (!readRegularFile(path, kMaxProofBytes, text, why)) return "no proof (" + why + ")";
  const std::optional<RunProof> proof = parseRunProof(text);
  if (!proof) return "a damaged proof";
  Str doubt =
      proofDoubt(*proof, key, [](const Str& p, FileKind& kind) { return fileStatus(p, kind); });
  if (doubt.empty()) log = std::move(proof->log);
  return doubt;
}
