#include "goals/up_to_date.h"

#include <algorithm>
#include <set>

#include "goals/command_words.h"
#include "goals/dep_file.h"

namespace {

constexpr int64_t kSecondNs = 1'000'000'000;

// A file system that keeps whole seconds only (no nanoseconds at all) is
// compared by seconds, so that a change within the second still counts.
bool changedSince(const FileStatus& s, int64_t started) {
  if (s.ctimeNs >= started) return true;
  return s.ctimeNs % kSecondNs == 0 && s.ctimeNs / kSecondNs >= started / kSecondNs;
}

Str changeReason(const char* what, const RecordEntry& e, const FileStatus& now) {
  if (now.mtimeNs > e.status.mtimeNs) return Str("newer ") + what + " " + e.path;
  const char* how = now.inode != e.status.inode || now.device != e.status.device ? "identity"
                    : now.size != e.status.size                                  ? "size"
                                                                                 : "time";
  return Str(what) + " " + e.path + " changed (" + how + ")";
}

class Checker {
 public:
  Checker(const OutputJob& job, const OutputRecord& rec, FileProbe& fs)
      : job_(job), rec_(rec), fs_(fs), next_(rec) {
    for (const RecordEntry& e : rec.entries)
      if (e.kind == EntryKind::Prerequisite) recorded_.insert(e.path);
  }

  // The first reason the output is out of date; empty when it is not.
  Str run() {
    if (!fs_.status(job_.output).exists) return "output missing";
    if (rec_.signature != job_.signature) return "command changed";
    if (Str why = tools(); !why.empty()) return why;
    if (Str why = output(); !why.empty()) return why;
    if (Str why = depFile(); !why.empty()) return why;
    for (RecordEntry& e : next_.entries)
      if (e.kind == EntryKind::Prerequisite)
        if (Str why = entry(e, "prerequisite"); !why.empty()) return why;
    for (const Str& in : job_.inputs)
      if (recorded_.count(in) == 0) return "new prerequisite " + in;
    return shadows();
  }

  bool refreshed() const { return refreshed_; }
  const OutputRecord& next() const { return next_; }

 private:
  Str tools() {
    StrVec had;
    for (const RecordEntry& e : rec_.entries)
      if (e.kind == EntryKind::Tool) had.push_back(e.path);
    for (const Str& t : job_.tools)
      if (std::find(had.begin(), had.end(), t) == had.end()) return "compiler changed to " + t;
    for (const Str& t : had)
      if (std::find(job_.tools.begin(), job_.tools.end(), t) == job_.tools.end())
        return "compiler changed from " + t;
    for (RecordEntry& e : next_.entries)
      if (e.kind == EntryKind::Tool)
        if (Str why = entry(e, "compiler"); !why.empty()) return why;
    return {};
  }

  // An output whose bytes are the job's, under a new time (a backup, a
  // touch of the whole tree), needs no job.
  Str output() {
    const FileStatus now = fs_.status(job_.output);
    if (now == rec_.outputStatus) return {};
    if (!rec_.outputDigest || fs_.digest(job_.output, now) != rec_.outputDigest)
      return "output changed";
    next_.outputStatus = now;
    refreshed_ = true;
    return {};
  }

  // A dependency file as recorded names the recorded prerequisites; one
  // that changed since is read again and must still name the same.
  Str depFile() {
    for (RecordEntry& e : next_.entries) {
      if (e.kind != EntryKind::DepFile) continue;
      const FileStatus now = fs_.status(e.path);
      if (now == e.status && !e.unsure) continue;
      Str text, why;
      StrVec pres;
      if (!fs_.read(e.path, kDepFileMaxBytes, text, why) ||
          !depPrerequisites(text, job_.output, job_.baseDir, pres, why))
        return "dependency file unreadable " + e.path + ": " + why;
      std::set<Str> named(pres.begin(), pres.end());
      named.insert(job_.inputs.begin(), job_.inputs.end());
      if (named != recorded_) return "dependency file " + e.path + " names other prerequisites";
      e.status = now;
      e.unsure = false;
      refreshed_ = true;
    }
    return {};
  }

  Str entry(RecordEntry& e, const char* what) {
    if (e.unsure) return Str(what) + " " + e.path + " may have changed while it was read";
    const FileStatus now = fs_.status(e.path);
    if (now == e.status) return {};
    if (!now.exists) return Str(what) + " missing " + e.path;
    if (!e.status.exists) return Str("new ") + what + " " + e.path;
    if (e.digest && fs_.digest(e.path, now) == e.digest) {
      e.status = now;
      refreshed_ = true;
      return {};
    }
    return changeReason(what, e, now);
  }

  // A header the compiler found through one search directory is shadowed
  // once a file of its name appears in a directory searched before it.
  Str shadows() {
    if (job_.searchDirs.empty()) return {};
    std::set<Str> seen;
    for (const RecordEntry& e : rec_.entries)
      if (e.kind == EntryKind::SeenHeader) seen.insert(e.path);
    for (const RecordEntry& e : rec_.entries) {
      if (e.kind != EntryKind::Prerequisite) continue;
      for (const Str& c : shadowCandidates(e.path, job_.searchDirs))
        if (seen.count(c) == 0 && recorded_.count(c) == 0 && fs_.status(c).exists)
          return "new header " + c + " shadows " + e.path;
    }
    return {};
  }

  const OutputJob& job_;
  const OutputRecord& rec_;
  FileProbe& fs_;
  OutputRecord next_;
  std::set<Str> recorded_;
  bool refreshed_ = false;
};

// A file's entry with the status it has now and the content hash that goes
// with it: the recorded one while the status is the recorded one.
RecordEntry currentEntry(EntryKind kind, const Str& path, const OutputRecord* rec, FileProbe& fs) {
  RecordEntry e;
  e.kind = kind;
  e.path = path;
  e.status = fs.status(path);
  if (rec != nullptr)
    for (const RecordEntry& old : rec->entries)
      if (old.path == path && old.status == e.status && !old.unsure && old.digest)
        e.digest = old.digest;
  if (!e.digest && e.status.exists) e.digest = fs.digest(path, e.status);
  return e;
}

OutputRecord recordBefore(const OutputJob& job, const OutputRecord* rec, FileProbe& fs) {
  OutputRecord before;
  before.output = job.output;
  before.signature = job.signature;
  for (const Str& t : job.tools)
    before.entries.push_back(currentEntry(EntryKind::Tool, t, rec, fs));
  std::set<Str> done;
  const auto add = [&](const Str& path) {
    if (done.insert(path).second)
      before.entries.push_back(currentEntry(EntryKind::Prerequisite, path, rec, fs));
  };
  for (const Str& in : job.inputs) add(in);
  if (rec != nullptr)
    for (const RecordEntry& e : rec->entries)
      if (e.kind == EntryKind::Prerequisite) add(e.path);
  return before;
}

// A prerequisite first known from the dependency file: its status now, sure
// only when it dates from before the job started.
RecordEntry foundEntry(const Str& path, int64_t started, FileProbe& fs) {
  RecordEntry e;
  e.path = path;
  e.status = fs.status(path);
  if (!e.status.exists) return e;
  if (!changedSince(e.status, started)) e.digest = fs.digest(path, e.status);
  e.unsure = !e.digest;
  return e;
}

}  // namespace

UpToDate decideOutput(const OutputJob& job, const OutputRecord* record, FileProbe& fs) {
  UpToDate d;
  if (record == nullptr) {
    d.reason = "no record";
  } else {
    Checker check(job, *record, fs);
    d.reason = check.run();
    if (d.reason.empty() && check.refreshed()) d.refreshed = check.next();
  }
  d.dirty = !d.reason.empty();
  if (d.dirty) d.before = recordBefore(job, record, fs);
  return d;
}

OutputRecord recordAfterJob(const OutputJob& job, OutputRecord before, int64_t started,
                            FileProbe& fs) {
  OutputRecord r;
  r.output = job.output;
  r.signature = job.signature;
  r.outputStatus = fs.status(job.output);
  if (r.outputStatus.exists) r.outputDigest = fs.digest(job.output, r.outputStatus);
  StrVec pres = job.inputs;
  bool depOk = true;
  if (!job.depFile.empty()) {
    RecordEntry dep;
    dep.kind = EntryKind::DepFile;
    dep.path = job.depFile;
    dep.status = fs.status(job.depFile);
    if (dep.status.exists) {
      Str text, why;
      StrVec named;
      depOk = fs.read(job.depFile, kDepFileMaxBytes, text, why) &&
              depPrerequisites(text, job.output, job.baseDir, named, why);
      // One that does not parse is kept unsure, so the next run reads it
      // again and says why the output is made once more.
      dep.unsure = !depOk;
      pres.insert(pres.end(), named.begin(), named.end());
      r.entries.push_back(std::move(dep));
    }
  }
  std::set<Str> done;
  for (RecordEntry& e : before.entries) {
    if (e.kind == EntryKind::Tool) r.entries.push_back(e);
    // Without a readable dependency file, what was known before still counts.
    if (!depOk && e.kind == EntryKind::Prerequisite) pres.push_back(e.path);
  }
  for (const Str& path : pres) {
    if (!done.insert(path).second) continue;
    auto known = std::find_if(
        before.entries.begin(), before.entries.end(),
        [&](const RecordEntry& e) { return e.kind == EntryKind::Prerequisite && e.path == path; });
    r.entries.push_back(known != before.entries.end() ? std::move(*known)
                                                      : foundEntry(path, started, fs));
  }
  if (job.searchDirs.empty()) return r;
  std::set<Str> seen;
  for (const Str& path : pres) {
    for (const Str& c : shadowCandidates(path, job.searchDirs)) {
      if (done.count(c) > 0 || !seen.insert(c).second) continue;
      const FileStatus s = fs.status(c);
      // One that appeared while the job ran may have been passed over or
      // not: it is left out, so the next run sees it as new.
      if (s.exists && !changedSince(s, started))
        r.entries.push_back({EntryKind::SeenHeader, c, s, std::nullopt, false});
    }
  }
  return r;
}
