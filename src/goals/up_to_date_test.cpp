#include "goals/up_to_date.h"

#include <gtest/gtest.h>

#include <map>

#include "goals/dep_file.h"
#include "runtime/content_hash.h"

namespace {

// A file system in memory with a clock of its own: every change stamps the
// file with the clock's time, which moves on by a millisecond each time.
class FakeFs : public FileProbe {
 public:
  struct File {
    Str bytes;
    FileStatus status;
    bool regular = true;
  };
  int64_t now = 1'000'000'000'000;
  int digests = 0, reads = 0;
  std::map<Str, File> files;

  void write(const Str& path, const Str& bytes) {
    File& f = files[path];
    if (!f.status.exists) f.status.inode = ++lastInode_;
    f.bytes = bytes;
    f.status.exists = true;
    f.status.size = static_cast<int64_t>(bytes.size());
    f.status.mtimeNs = f.status.ctimeNs = tick();
  }
  // Another file put in PATH's place (an editor's save, a package update).
  void replace(const Str& path, const Str& bytes) {
    files.erase(path);
    write(path, bytes);
  }
  void setTime(const Str& path, int64_t mtime) {
    files[path].status.mtimeNs = mtime;
    files[path].status.ctimeNs = tick();
  }
  void touch(const Str& path) { setTime(path, tick()); }
  int64_t tick() { return now += 1'000'000; }

  FileStatus status(const Str& path) override {
    auto it = files.find(path);
    return it == files.end() ? FileStatus{} : it->second.status;
  }
  std::optional<uint64_t> digest(const Str& path, const FileStatus& expected) override {
    ++digests;
    auto it = files.find(path);
    if (it == files.end() || it->second.status != expected) return std::nullopt;
    return contentHash(it->second.bytes);
  }
  bool read(const Str& path, int64_t maxBytes, Str& text, Str& why) override {
    ++reads;
    auto it = files.find(path);
    if (it == files.end()) {
      why = "No such file or directory";
      return false;
    }
    if (!it->second.regular) {
      why = "not a regular file";
      return false;
    }
    if (static_cast<int64_t>(it->second.bytes.size()) > maxBytes) {
      why = "larger than " + std::to_string(maxBytes) + " bytes";
      return false;
    }
    text = it->second.bytes;
    return true;
  }

 private:
  uint64_t lastInode_ = 0;
};

class UpToDateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs_ = FakeFs();
    record_.reset();
    fs_.write("/p/src/main.c", "int main() {}\n");
    fs_.write("/p/inc/cfg.h", "#define X 1\n");
    fs_.write("/usr/bin/cc", "compiler 1");
    job_.output = "/b/obj/main.c.o";
    job_.signature = "sig1";
    job_.depFile = "/b/obj/main.c.o.dep";
    job_.baseDir = "/b/obj";
    job_.inputs = {"/p/src/main.c"};
    job_.tools = {"/usr/bin/cc"};
    job_.searchDirs = {"/p/src/", "/p/inc/"};
  }
  // Runs the compiler when the output is out of date: it writes the output
  // and the dependency file, and the record is stored as after a job.
  Str build(const Str& dep = "/b/obj/main.c.o: /p/src/main.c /p/inc/cfg.h\n") {
    const UpToDate d = decide();
    if (d.refreshed) record_ = *d.refreshed;
    if (!d.dirty) return "";
    const int64_t started = fs_.tick();
    fs_.write(job_.output, "object of " + fs_.files["/p/src/main.c"].bytes);
    fs_.write(job_.depFile, dep);
    if (duringJob_) duringJob_();
    record_ = recordAfterJob(job_, d.before, started, fs_);
    return d.reason;
  }
  UpToDate decide() { return decideOutput(job_, record_ ? &*record_ : nullptr, fs_); }
  Str reason() { return decide().reason; }

  FakeFs fs_;
  OutputJob job_;
  std::optional<OutputRecord> record_;
  std::function<void()> duringJob_;
};

}  // namespace

TEST_F(UpToDateTest, ANoOpReadsNoFile) {
  EXPECT_EQ(build(), "no record");
  fs_.digests = fs_.reads = 0;
  const UpToDate d = decide();
  EXPECT_FALSE(d.dirty) << d.reason;
  EXPECT_FALSE(d.refreshed);
  EXPECT_EQ(fs_.digests + fs_.reads, 0) << "nothing changed, so no content is read";
}

TEST_F(UpToDateTest, EveryChangeOfAFileIsSeen) {
  struct Case {
    const char* what;
    std::function<void(FakeFs&)> change;
    const char* reason;
  };
  constexpr int64_t kOld = 5'000'000'000;
  for (const Case& c : {
           Case{"an edit", [](FakeFs& f) { f.write("/p/inc/cfg.h", "#define X 2\n"); },
                "newer prerequisite /p/inc/cfg.h"},
           Case{"new bytes with an older time (cp -p, tar -x)",
                [](FakeFs& f) {
                  f.write("/p/src/main.c", "int main() { return 1; }\n");
                  f.setTime("/p/src/main.c", kOld);
                },
                "prerequisite /p/src/main.c changed (size)"},
           Case{"same size, time set back exactly",
                [](FakeFs& f) {
                  const int64_t t = f.files["/p/inc/cfg.h"].status.mtimeNs;
                  f.write("/p/inc/cfg.h", "#define Y 1\n");
                  f.setTime("/p/inc/cfg.h", t);
                },
                "prerequisite /p/inc/cfg.h changed (time)"},
           Case{"another file in its place",
                [](FakeFs& f) {
                  const int64_t t = f.files["/p/inc/cfg.h"].status.mtimeNs;
                  f.replace("/p/inc/cfg.h", "#define Z 1\n");
                  f.setTime("/p/inc/cfg.h", t);
                },
                "prerequisite /p/inc/cfg.h changed (identity)"},
           Case{"a header gone", [](FakeFs& f) { f.files.erase("/p/inc/cfg.h"); },
                "prerequisite missing /p/inc/cfg.h"},
           Case{"the compiler replaced", [](FakeFs& f) { f.replace("/usr/bin/cc", "compiler 2"); },
                "newer compiler /usr/bin/cc"},
           Case{"the object gone", [](FakeFs& f) { f.files.erase("/b/obj/main.c.o"); },
                "output missing"},
           Case{"the object overwritten",
                [](FakeFs& f) { f.write("/b/obj/main.c.o", "something else"); }, "output changed"},
           Case{"the object's old bytes restored",
                [](FakeFs& f) {
                  const FakeFs::File was = f.files["/b/obj/main.c.o"];
                  f.write("/b/obj/main.c.o", "older object");
                  f.setTime("/b/obj/main.c.o", was.status.mtimeNs);
                },
                "output changed"},
           Case{"a shadowing header", [](FakeFs& f) { f.write("/p/src/cfg.h", "#define X 3\n"); },
                "new header /p/src/cfg.h shadows /p/inc/cfg.h"},
       }) {
    SetUp();
    build();
    ASSERT_EQ(reason(), "") << c.what;
    c.change(fs_);
    EXPECT_EQ(reason(), c.reason) << c.what;
    build();
    EXPECT_EQ(reason(), "") << c.what << ": once made again, the output is up to date";
  }
}

TEST_F(UpToDateTest, CommandAndCompilerPath) {
  build();
  job_.signature = "sig2";
  EXPECT_EQ(reason(), "command changed");
  build();
  fs_.write("/opt/cc", "compiler 3");
  job_.tools = {"/opt/cc"};
  EXPECT_EQ(reason(), "compiler changed to /opt/cc") << "another compiler found on PATH";
  build();
  job_.tools = {};
  EXPECT_EQ(reason(), "compiler changed from /opt/cc");
}

TEST_F(UpToDateTest, SameBytesUnderANewTimeMakeNothing) {
  build();
  fs_.touch("/p/src/main.c");
  fs_.replace("/p/inc/cfg.h", "#define X 1\n");
  fs_.touch("/b/obj/main.c.o");
  fs_.touch("/usr/bin/cc");
  fs_.digests = 0;
  const UpToDate d = decide();
  EXPECT_FALSE(d.dirty) << d.reason;
  ASSERT_TRUE(d.refreshed) << "the new statuses are to be stored";
  EXPECT_EQ(fs_.digests, 4) << "only the four changed files are read";
  record_ = *d.refreshed;
  fs_.digests = 0;
  EXPECT_EQ(reason(), "");
  EXPECT_EQ(fs_.digests, 0) << "the stored statuses hold";
  fs_.write("/p/src/main.c", "int main() { return 2; }\n");
  EXPECT_EQ(reason(), "newer prerequisite /p/src/main.c") << "an edit after the refresh";
}

TEST_F(UpToDateTest, AnEditWhileTheCompilerRunsIsNotLost) {
  build();
  // A header the compiler reads for the first time is changed while it runs.
  duringJob_ = [this] { fs_.write("/p/inc/new.h", "#define N 2\n"); };
  fs_.write("/p/src/main.c", "#include \"new.h\"\n");
  build("/b/obj/main.c.o: /p/src/main.c /p/inc/cfg.h /p/inc/new.h\n");
  duringJob_ = nullptr;
  EXPECT_EQ(reason(), "prerequisite /p/inc/new.h may have changed while it was read");
  build("/b/obj/main.c.o: /p/src/main.c /p/inc/cfg.h /p/inc/new.h\n");
  EXPECT_EQ(reason(), "") << "known from before the job now";
  // A source edited after its status was taken, before the compiler read it.
  const UpToDate d = decide();
  fs_.write("/p/src/main.c", "edited before the compiler read it\n");
  fs_.files["/p/src/main.c"].status.mtimeNs = fs_.files["/p/src/main.c"].status.ctimeNs;
  EXPECT_FALSE(d.dirty);
  EXPECT_EQ(reason(), "newer prerequisite /p/src/main.c");
}

TEST_F(UpToDateTest, DamagedDependencyFiles) {
  struct Case {
    const char* what;
    Str bytes;
    bool regular;
    const char* why;
  };
  for (const Case& c : {
           Case{"random bytes", Str("\x7f\x45\x4c\x46\x02\x01\x01\0\x9c", 9), true,
                "line 1: holds a NUL byte"},
           Case{"empty", "", true, "no rule for /b/obj/main.c.o"},
           Case{"no rule for the object", "other.o: x.c\n", true, "no rule for /b/obj/main.c.o"},
           Case{"too big", Str(static_cast<size_t>(kDepFileMaxBytes) + 1, 'a'), true,
                "larger than 33554432 bytes"},
           Case{"a FIFO", "", false, "not a regular file"},
       }) {
    SetUp();
    build();
    fs_.write(job_.depFile, c.bytes);
    fs_.files[job_.depFile].regular = c.regular;
    EXPECT_EQ(reason(), "dependency file unreadable /b/obj/main.c.o.dep: " + Str(c.why)) << c.what;
    // A compiler that writes such a file makes its output out of date again.
    build(c.bytes);
    EXPECT_EQ(reason(), "dependency file unreadable /b/obj/main.c.o.dep: " + Str(c.why)) << c.what;
  }
  SetUp();
  build();
  fs_.write(job_.depFile, "/b/obj/main.c.o: /p/src/main.c /p/inc/cfg.h\n");
  EXPECT_EQ(reason(), "") << "rewritten with the same prerequisites";
  fs_.write(job_.depFile, "/b/obj/main.c.o: /p/src/main.c\n");
  EXPECT_EQ(reason(), "dependency file /b/obj/main.c.o.dep names other prerequisites");
}

TEST_F(UpToDateTest, AHeaderThatAlreadyStoodEarlierIsNoShadow) {
  // The compiler chose inc/ (an angle include), though src/cfg.h existed.
  fs_.write("/p/src/cfg.h", "unused\n");
  build();
  EXPECT_EQ(reason(), "");
  fs_.write("/p/inc/sub/deep.h", "x");
  fs_.write("/p/src/main.c", "#include <deep.h>\n");
  job_.searchDirs = {"/p/src/", "/p/inc/", "/p/inc/sub/"};
  build("/b/obj/main.c.o: /p/src/main.c /p/inc/cfg.h /p/inc/sub/deep.h\n");
  EXPECT_EQ(reason(), "");
  fs_.write("/p/inc/deep.h", "y");
  EXPECT_EQ(reason(), "new header /p/inc/deep.h shadows /p/inc/sub/deep.h");
}
