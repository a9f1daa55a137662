/*
 * Tests the run proof: how a proof of file statuses, a key and a log is taken, turned into text
 * and parsed back, when proofDoubt lets it stand, and which parts of the surroundings change the
 * key. A FakeFs map answers the StatusProbe, so each test builds a small tree, takes a proof of it
 * with takeRunProof, then changes one path in a copy of the tree and checks that proofDoubt names
 * that path. Times are in nanoseconds throughout, and kTaken is the moment the proof was taken.
 */
#include "goals/run_proof.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

using ::testing::HasSubstr;

namespace {

// Nanoseconds in one second; every status time and the proof's time are counted in nanoseconds.
constexpr int64_t kSec = 1'000'000'000;
// 1000 s plus 500 ns: the proof sits just inside second 1000, so a whole-second time of exactly
// 1000 s lies 500 ns before it yet in the same second.
constexpr int64_t kTaken = 1000 * kSec + 500;

// An existing status with the given times; size and inode default to 10 and 7 and the device is
// always 3, so a case can change one field and keep the others equal to the proof's.
FileStatus at(int64_t mtime, int64_t ctime, int64_t size = 10, uint64_t inode = 7) {
  FileStatus s;
  s.exists = true;
  s.mtimeNs = mtime;
  s.ctimeNs = ctime;
  s.size = size;
  s.inode = inode;
  s.device = 3;
  return s;
}

// A file system of statuses: what a path is not in does not exist.
struct FakeFs {
  // Path to status and kind; the map holds values, so copying a FakeFs and changing the copy
  // leaves the tree a proof was taken from untouched.
  std::map<Str, std::pair<FileStatus, FileKind>> files;
  // The closure keeps a pointer to this FakeFs, so the FakeFs must outlive every call of the
  // probe; an unknown path gets kind None and a default status.
  StatusProbe probe() const {
    return [this](const Str& path, FileKind& kind) {
      auto it = files.find(path);
      kind = it == files.end() ? FileKind::None : it->second.second;
      return it == files.end() ? FileStatus{} : it->second.first;
    };
  }
};

// A file and its directory, last changed at 900 s and 800 s, well before the proof's 1000 s, so a
// proof of them holds.
FakeFs aTree() {
  FakeFs fs;
  fs.files["/p/src/a.c"] = {at(900 * kSec, 900 * kSec), FileKind::File};
  fs.files["/p/src"] = {at(800 * kSec, 800 * kSec, 4096, 8), FileKind::Dir};
  return fs;
}

// Key 42 over three paths, one of which (gone.h) is not in the tree and is recorded as missing.
RunProof proofOf(const FakeFs& fs) {
  return takeRunProof(kTaken, 42, {"/p/src/a.c", "/p/src", "/p/src/gone.h"}, fs.probe());
}

// A log with blank lines, a tab and a percent sign, and a path with a blank, a percent sign and a
// newline, must come back equal, so the text form has to keep such characters from breaking its
// lines and fields.
TEST(RunProof, RoundTripsThroughItsText) {
  const FakeFs fs = aTree();
  RunProof proof = proofOf(fs);
  proof.log = "~~ kilnworks 2 | a | Skip build steps.\n\n100% done\ttab\n";
  // The changed path no longer matches the tree; only equality after parsing is checked here.
  proof.entries[0].path = "/p/with blank/and%percent\nnewline";
  const std::optional<RunProof> back = parseRunProof(runProofText(proof));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, proof);
  EXPECT_EQ(back->entries.size(), 3u);
  EXPECT_EQ(back->entries[2].kind, FileKind::None)
      << "a path read but missing is recorded as missing";
}

// Each damaged text must give no proof at all, never a partial one.
TEST(RunProof, ADamagedOrForeignTextIsNoProof) {
  const Str good = runProofText(proofOf(aTree()));
  ASSERT_TRUE(parseRunProof(good));
  // Index of the 'e' that starts the first entry line; offsets from it reach into that entry's
  // fields.
  const size_t firstEntry = good.find("\ne ") + 1;
  // The hand-written texts follow the accepted layout: a header line, t, k and l lines, e lines of
  // a kind letter, five numbers and a path, then an end line; a zero time, a negative inode, a bad
  // percent escape or an empty path each rejects the whole text.
  const struct {
    const char* what;
    Str text;
  } cases[] = {
      {"empty", ""},
      {"another version", "kilnworks skip proof 2" + good.substr(good.find('\n'))},
      {"another file", "kilnworks outputs 1\n"},
      {"cut short", good.substr(0, good.size() - 4)},
      {"cut inside an entry", good.substr(0, firstEntry + 9)},
      {"bytes after the end", good + "e F 1 1 1 1 1 /x\n"},
      {"no time", "kilnworks skip proof 1\nt 0\nk 1\nl \nend\n"},
      {"a letter in a number", Str(good).replace(firstEntry + 4, 1, "x")},
      {"a negative inode", "kilnworks skip proof 1\nt 5\nk 1\nl \ne F 1 1 1 -1 1 /x\nend\n"},
      {"a bad escape", "kilnworks skip proof 1\nt 5\nk 1\nl %zz\nend\n"},
      {"an empty path", "kilnworks skip proof 1\nt 5\nk 1\nl \ne F 1 1 1 1 1 \nend\n"},
      {"random bytes", Str("\x00\xff\x13kilnworks", 12)},
  };
  // The case's name is printed with a failure, so a text wrongly accepted is named.
  for (const auto& c : cases) EXPECT_FALSE(parseRunProof(c.text)) << c.what;
}

// The proof holds only for the same key: key 43 is reported as an environment change, and each
// file change below must name its path.
TEST(RunProof, HoldsOnlyWhileEveryStatusAndTheKeyAreAsTaken) {
  const FakeFs fs = aTree();
  const RunProof proof = proofOf(fs);
  EXPECT_EQ(proofDoubt(proof, 42, fs.probe()), "");
  EXPECT_THAT(proofDoubt(proof, 43, fs.probe()), HasSubstr("environment"));

  // Each change alters one thing: newer times, an older mtime with a newer ctime, the size alone,
  // the inode alone, the kind alone, a directory's times, or a missing path that now exists.
  const struct {
    const char* what;
    const char* path;
    FileStatus status;
    FileKind kind;
  } changes[] = {
      {"edited", "/p/src/a.c", at(1100 * kSec, 1100 * kSec), FileKind::File},
      {"restored older", "/p/src/a.c", at(100 * kSec, 1100 * kSec), FileKind::File},
      {"same times, other size", "/p/src/a.c", at(900 * kSec, 900 * kSec, 11), FileKind::File},
      {"replaced", "/p/src/a.c", at(900 * kSec, 900 * kSec, 10, 99), FileKind::File},
      {"now a directory", "/p/src/a.c", at(900 * kSec, 900 * kSec), FileKind::Dir},
      {"an entry added", "/p/src", at(1100 * kSec, 1100 * kSec, 4096, 8), FileKind::Dir},
      {"a missing header made", "/p/src/gone.h", at(1100 * kSec, 1100 * kSec), FileKind::File},
  };
  // Each change starts from a fresh copy of the original tree, so exactly one path differs from
  // the proof.
  for (const auto& c : changes) {
    FakeFs now = fs;
    now.files[c.path] = {c.status, c.kind};
    EXPECT_THAT(proofDoubt(proof, 42, now.probe()), HasSubstr(c.path)) << c.what;
  }
  // A file that existed when the proof was taken and is now gone is a doubt too.
  FakeFs removed = fs;
  removed.files.erase("/p/src/a.c");
  EXPECT_THAT(proofDoubt(proof, 42, removed.probe()), HasSubstr("/p/src/a.c")) << "removed";
}

// On a coarse clock a file written in the tick the proof was taken keeps
// its status: such a status proves nothing, even when it has not changed.
TEST(RunProof, AStatusFromTheProofsOwnTickIsNoProof) {
  // Either time at or after kTaken is a doubt, even when unchanged. A time of whole seconds only
  // may stand for any moment in that second: 1000 s exactly shares second 1000 with the proof and
  // is doubted, while 999 s is trusted; 1000 s plus 499 ns is exact and earlier, so it is trusted.
  const struct {
    const char* what;
    int64_t mtime, ctime;
    bool trusted;
  } cases[] = {
      {"well before", kTaken - kSec, kTaken - kSec, true},
      {"just before", kTaken - 1, kTaken - 1, true},
      {"changed at the very time", kTaken - kSec, kTaken, false},
      {"changed after", kTaken - kSec, kTaken + 1, false},
      {"a time in the future", kTaken + kSec, kTaken - kSec, false},
      // Whole seconds only: the same second as the proof may be later.
      {"same whole second", kTaken - 500, kTaken - 500, false},
      {"earlier whole second", kTaken - kSec - 500, kTaken - kSec - 500, true},
  };
  // The tree is never changed after the proof, so any doubt comes only from the times set against
  // kTaken.
  for (const auto& c : cases) {
    FakeFs fs;
    fs.files["/p/a.c"] = {at(c.mtime, c.ctime), FileKind::File};
    const RunProof proof = takeRunProof(kTaken, 1, {"/p/a.c"}, fs.probe());
    const Str doubt = proofDoubt(proof, 1, fs.probe());
    EXPECT_EQ(doubt.empty(), c.trusted) << c.what << ": " << doubt;
  }
}

// The key must ignore only the variable order and the values that differ between runs, and change
// with every other part of the surroundings.
TEST(RunProof, TheKeyIgnoresOnlyWhatDiffersPerRun) {
  ProofKeyParts base;
  base.cwd = "/top";
  base.args = {"-C", "core/", "all"};
  base.env = {"PATH=/bin",
              "CFLAGS=-O2",
              "MAKEFLAGS= -j2 --jobserver-auth=fifo:/tmp/a",
              "KILNWORKS_E_JOBS_DIR=/tmp/run1",
              "PWD=/top",
              "SHLVL=1"};
  base.program = "/bin/kilnworks";
  base.mainConfDir = "/top/kilnworks_main_conf";
  const uint64_t key = proofKey(base);

  // Other order, another SHLVL, another jobserver path and jobs directory, and no PWD at all: none
  // of these may change the key.
  ProofKeyParts same = base;
  same.env = {"SHLVL=2", "CFLAGS=-O2", "PATH=/bin", "MAKEFLAGS= -j2 --jobserver-auth=fifo:/tmp/b",
              "KILNWORKS_E_JOBS_DIR=/tmp/run2"};
  EXPECT_EQ(proofKey(same), key) << "order, job budget and shell values do not count";

  std::vector<std::pair<const char*, ProofKeyParts>> other;
  // Copies base, applies one change and records it under its name for the loop below.
  auto with = [&](const char* what, auto change) {
    ProofKeyParts p = base;
    change(p);
    other.emplace_back(what, p);
  };
  with("a setting", [](ProofKeyParts& p) { p.env[1] = "CFLAGS=-O3"; });
  with("a new variable", [](ProofKeyParts& p) { p.env.push_back("CC=clang"); });
  with("a removed variable", [](ProofKeyParts& p) { p.env.erase(p.env.begin() + 1); });
  with("another goal", [](ProofKeyParts& p) { p.args[2] = "SB"; });
  with("another directory", [](ProofKeyParts& p) { p.args[1] = "app/"; });
  with("started elsewhere", [](ProofKeyParts& p) { p.cwd = "/other"; });
  with("another program", [](ProofKeyParts& p) { p.program = "/usr/bin/kilnworks"; });
  with("another main conf", [](ProofKeyParts& p) { p.mainConfDir = "/etc/kw"; });
  with("another host", [](ProofKeyParts& p) { p.host = "b"; });
  // "core/all" as one argument against "core/" and "all" as two: the same characters, so the key
  // must keep argument boundaries apart.
  with("pieces moved across", [](ProofKeyParts& p) { p.args = {"-C", "core/all"}; });
  // Every variant must change the key; a failure names the one that did not.
  for (const auto& [what, parts] : other) EXPECT_NE(proofKey(parts), key) << what;
}

}  // namespace
