// The build, touch and deploy directories as untrusted ground: where they may
// lie, what may be removed, what is read back from them, and one run at a time.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "fs/fs_change.h"
#include "fs/fs_query.h"
#include "harness.h"
#include "patterns/fs_listing.h"
#include "runtime/clock.h"
#include "runtime/path_text.h"
#include "runtime/text_file.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string kDirsMain =
    "S_BUILD_DIR_BASE = '${CONF_MAIN_DIR}/../_build/'\n"
    "S_DEPLOY_DIR_BASE = '${CONF_MAIN_DIR}/../_deploy/'\n"
    "WP_PROJ_DIR_YES = 'tarn.conf|tarn.*.conf'\n"
    "WP_SCAN_NOT = '_build|_deploy|home|.stdin|gate'\n"
    "WP_SRC_MAIN_YES = '*.c'\n"
    "LS_ARCH = x64\n" KW_NO_STEPS;

class BuildDirs : public E2E {
 protected:
  // A phony top with the program app and the library core below DIR.
  void tree(const std::string& dir) {
    const std::string d = dir.empty() ? "" : dir + "/";
    write(d + "tarn.conf", "");
    write(d + "app/tarn.exe.conf", "LS_NEED_LIBS = core\n");
    write(d + "app/src/main.c", "int core(void);\nint main(void) { return core(); }\n");
    write(d + "core/tarn.lib.conf", "");
    write(d + "core/src/core.c", "int core(void) { return 0; }\n");
    write(d + "core/include/core.h", "int core(void);\n");
  }
  StrVec filesBelow(const std::string& dir) {
    ScanMap all;
    lsFs("R", all, nullptr, root() + "/" + dir);
    StrVec out;
    for (const auto& [path, info] : all) out.push_back(path);
    return out;
  }
  // Reads the run's standard error until TEXT appears; what was read.
  std::string readUntil(Started& s, const std::string& text) {
    std::string err;
    char buf[4096];
    while (err.find(text) == std::string::npos) {
      const ssize_t n = ::read(s.errFd, buf, sizeof buf);
      if (n <= 0) break;
      err.append(buf, static_cast<size_t>(n));
    }
    return err;
  }
};

}  // namespace

TEST_F(BuildDirs, NoneIsOrHoldsAProjectAndDistcleanKeepsTheSources) {
  // The default configuration, copied into each tree, with one base moved
  // onto the tree itself: each project's directory would be its build (or
  // deploy) directory.
  for (const char* base : {"S_BUILD_DIR_BASE", "S_DEPLOY_DIR_BASE"}) {
    const std::string t = std::string("t-") + base;
    mkdirs(t);
    ASSERT_EQ(std::system(("cp -r '" KILNWORKS_SOURCE_DIR "/conf/kilnworks_main_conf' '" + root() +
                           "/" + t + "/'")
                              .c_str()),
              0);
    Str main;
    ASSERT_TRUE(readTextFile(root() + "/" + t + "/kilnworks_main_conf/kilnworks_main.conf", main));
    write(t + "/kilnworks_main_conf/kilnworks_main.conf",
          main + "\n" + base + " = '${CONF_TREE_DIR}/'\n");
    tree(t);
    const StrVec before = filesBelow(t + "/app");
    const std::string dir = root() + "/" + t + "/app";
    const std::string which = base == std::string("S_BUILD_DIR_BASE") ? "BUILD" : "DEPLOY";

    RunResult r = run({}, {}, root() + "/" + t);
    EXPECT_EQ(r.status, 2) << base;
    EXPECT_THAT(r.err, HasSubstr("| Refusing PROJ_" + which + "_DIR '" + dir +
                                 "': it is the project dir '" + dir + "'\n"))
        << r.err;
    r = run({"distclean"}, {}, root() + "/" + t);
    EXPECT_EQ(r.status, 2) << base;
    EXPECT_EQ(filesBelow(t + "/app"), before) << base << ": nothing written, nothing removed";
    for (const char* source : {"app/tarn.exe.conf", "app/src/main.c", "core/tarn.lib.conf",
                               "core/src/core.c", "core/include/core.h"})
      EXPECT_TRUE(exists(root() + "/" + t + "/" + source)) << base << ": " << source;
  }
}

TEST_F(BuildDirs, CleanNeverRemovesADirectoryHoldingAProjectFile) {
  // A step that puts a project into a directory the goal then removes: the
  // directory stays, and the goal fails saying why.
  struct Case {
    const char* goal;
    const char* dir;
  };
  for (const Case& c : {Case{"clean", "_build/p/touch"}, Case{"distclean", "_deploy/p"}}) {
    const std::string file = root() + "/" + c.dir + "/vendor/tarn.conf";
    project("p", std::string("STEP_E_EXPORT = 'touchrec ") + file + "'\n", kDirsMain);
    write("p/src/main.c", "");
    const RunResult r = run({"all", c.goal}, {}, root() + "/p");
    EXPECT_EQ(r.status, 2) << c.goal;
    const std::string dir = root() + "/kilnworks_main_conf/../" + c.dir;
    EXPECT_THAT(r.err, HasSubstr("| Not removing '" + dir + "': it holds the project file '" + dir +
                                 "/vendor/tarn.conf'\n"))
        << r.err;
    EXPECT_TRUE(exists(file)) << c.goal;
    ::unlink(file.c_str());
  }
}

TEST_F(BuildDirs, ASecondRunWaitsForTheFirstAndAnInterruptedOneEnds) {
  // The first run's adapt step reads the FIFO gate: it holds the tree's lock
  // until the test writes to the gate. A later run reads an empty file.
  project("", "", kDirsMain);
  tree("");
  const std::string gate = root() + "/gate";
  ASSERT_EQ(::mkfifo(gate.c_str(), 0666), 0);
  write("empty", "");
  write("tarn.conf",
        "STEP_A_ADAPT_AT_TOP_PROJ = 'cat $GATE'\n"
        "STEP_E_EXPORT_AT_TOP_PROJ = 'ls -l /proc/self/fd > $PROJ_BUILD_DIR/fds.txt'\n");
  Started first = start({}, {{"GATE", gate}});
  // Opening the gate for writing waits until the step opens it for reading.
  const int gateFd = ::open(gate.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(gateFd, 0);
  const std::string waiting =
      "| waiting for the kilnworks run with pid " + std::to_string(first.pid) + " on this tree\n";

  Started interrupted = start({}, {{"GATE", root() + "/empty"}});
  EXPECT_THAT(readUntil(interrupted, waiting), HasSubstr(waiting));
  ::kill(interrupted.pid, SIGTERM);
  const RunResult gone = finish(interrupted);
  EXPECT_NE(gone.status, 0) << "an interrupted wait ends the run";

  Started second = start({}, {{"GATE", root() + "/empty"}});
  std::string secondErr = readUntil(second, waiting);
  ASSERT_EQ(::write(gateFd, "go\n", 3), 3);
  ::close(gateFd);
  const RunResult one = finish(first);
  RunResult two = finish(second);
  two.err = secondErr + two.err;
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(two.status, 0) << two.err;
  EXPECT_THAT(two.err, HasSubstr(waiting));
  EXPECT_EQ(two.err.find(waiting), two.err.rfind(waiting)) << "said once";
  EXPECT_THAT(two.err, HasSubstr("| Skip build steps.")) << "it found the first run's work done";
  Str fds;
  readTextFile(root() + "/_build/" + pathBase(root()) + "/fds.txt", fds);
  EXPECT_THAT(fds, HasSubstr("/proc/")) << "the step listed its descriptors";
  EXPECT_THAT(fds, Not(HasSubstr(".kilnworks.lock"))) << "no program of the run holds the lock";
  EXPECT_TRUE(exists(root() + "/_build/.kilnworks.lock"));
}

TEST_F(BuildDirs, DamagedStateFilesAreWarnedAboutAndMadeAnew) {
  struct Damage {
    const char* what;
    void (*make)(const std::string& path);
  };
  const Damage damages[] = {
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); }},
      {"3 GB (sparse)",
       [](const std::string& p) {
         ASSERT_TRUE(writeTextFile(p, ""));
         ASSERT_EQ(::truncate(p.c_str(), int64_t{3} << 30), 0);
       }},
      {"a NUL byte", [](const std::string& p) { writeTextFile(p, std::string("a\0b\n", 4)); }},
  };
  // The top's cache info, and what the top reads back from the library's
  // build directory or the library's own run reads from it.
  const char* files[] = {"_build/top/TXT_CACHE_INFO", "_build/core/TXT_CMD_LOG",
                         "_build/core/TXT_DEPS_LIBS"};
  // The library core is compiled (so its command log is kept); app needs it.
  write("kilnworks_main_conf/kilnworks_main.conf",
        kDirsMain +
            "PATH_OS_Linux = \"$PATH\"\n"
            "CMD_COMPILE = 'gcc -c $IN_PATH -o $OUT_PATH'\n"
            "CMD_LINK_STATIC_LIB = 'rm -f $OUT_PATH && ar rcs $OUT_PATH $IN_OBJECTS'\n"
            "CMD_LINK_PHONY = 'true'\n"
            "STEP_B_BUILD = '\n  SRCS = listItem() SRC_MAIN\n"
            "  OBJS = jobsCompile() \"$CMD_COMPILE\" \"$SRCS\"\n"
            "  BIN = jobsLink() \"$CMD_LINK\" \"$OBJS\"\n'\n");
  write("top/tarn.conf", "");
  write("top/app/tarn.lib.conf", "LS_NEED_LIBS = core\n");
  write("top/core/tarn.lib.conf", "");
  write("top/core/src/core.c", "int core(void) { return 0; }\n");
  for (const Damage& d : damages) {
    for (const char* f : files) {
      const std::string what = std::string(d.what) + " as " + f;
      ASSERT_EQ(run({}, {}, root() + "/top").status, 0) << what;
      const std::string path = root() + "/" + f;
      ASSERT_TRUE(isKind(path, FileKind::File)) << what;
      ::unlink(path.c_str());
      d.make(path);
      // Everything a minute into the past, then a change: core compiles again.
      settleFiles();
      write("top/core/src/core.c", "int core(void) { return 1; }\n");
      const RunResult r = run({}, {}, root() + "/top");
      EXPECT_EQ(r.status, 0) << what << "\n" << r.err;
      // The command log has a reader of its own, which also skips any line
      // that fails its check (so a NUL byte costs that line only).
      const bool log = std::string(f).ends_with("TXT_CMD_LOG");
      const std::string warning =
          log ? "| Command log " + root() + "/kilnworks_main_conf/../" + f + " unusable ("
              : "| Ignoring state file '" + root() + "/kilnworks_main_conf/../" + f + "' (";
      if (!log || d.what[0] != 'a' || d.what[2] != 'N') {
        EXPECT_THAT(r.err, HasSubstr(warning)) << what << "\n" << r.err;
        EXPECT_EQ(r.err.find(warning), r.err.rfind(warning)) << what << ": warned once";
      }
      EXPECT_TRUE(isKind(path, FileKind::File, false)) << what << ": made anew";
      EXPECT_LT(sizeOf(path), 1 << 20) << what;
      ASSERT_EQ(std::system(("rm -rf '" + root() + "/_build' '" + root() + "/_deploy'").c_str()),
                0);
    }
  }
}
