// What the jobs write reaches the log in one piece per job, under what the
// job made; on a terminal a status line shows the progress of the whole
// tree, and the compilers keep their colours.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include "fs/fs_change.h"
#include "fs/fs_query.h"
#include "harness.h"
#include "runtime/path_text.h"
#include "runtime/text_file.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// A compiler that starts writing only once the other compile has started
// too, then writes its lines slowly on both streams, so that the lines of
// two compiles written straight to the terminal would mix; it fails when
// its source says "broken". It gives up waiting after about ten seconds.
const char* const kSlowWriter =
    "#!/bin/sh\n"
    "touch \"$1.started\"\n"
    "i=0\n"
    "while [ \"$(ls \"$(dirname \"$1\")\" | grep -c '\\.started$')\" -lt 2 ] && [ $i -lt 1000 ]; "
    "do\n"
    "  i=$((i+1)); sleep 0.01\n"
    "done\n"
    "for n in 1 2 3; do echo \"$1: line $n\" >&2; sleep 0.05; echo \"$1: out $n\"; done\n"
    "grep -q broken \"$2\" && exit 1\n"
    ": > \"$1\"\n";

class JobOutput : public E2E {
 protected:
  std::string tool(const std::string& name, const std::string& text) {
    write("tools/" + name, text);
    const std::string path = root() + "/tools/" + name;
    ::chmod(path.c_str(), 0755);
    return path;
  }
  std::string object(const std::string& source, const std::string& proj = {}) {
    return root() + "/kilnworks_main_conf/../_build/" + (proj.empty() ? pathBase(root()) : proj) +
           "/obj_x64/" + source + ".o";
  }
  // What the object's compile wrote, in the order the slow writer writes it.
  static std::string linesOf(const std::string& obj) {
    std::string text;
    for (const char* n : {"1", "2", "3"})
      text += obj + ": line " + n + "\n" + obj + ": out " + n + "\n";
    return text;
  }
  // Runs kilnworks with ARGS on a pseudo-terminal (script's) wide enough
  // for the paths of the tree, which gives back everything written to it
  // as the standard output.
  RunResult runOnTerminal(const std::string& args) {
    const std::string saved = exe_;
    exe_ = "/bin/sh";
    RunResult r =
        run({"-c", "exec script -qefc \"stty cols 400; exec $0 " + args + "\" /dev/null", saved});
    exe_ = saved;
    return r;
  }
};

}  // namespace

TEST_F(JobOutput, TwoFailingCompilesInParallelPrintTwoWholeBlocks) {
  const std::string cc = tool("cc.sh", kSlowWriter);
  write("src/a.c", "broken\n");
  write("src/b.c", "broken\n");
  for (const char* variant : {"--bgt", "--bgf", "--bgp"}) {
    removeTree(root() + "/_build");
    project("", "PROJ_BIN_TYPE = exe\n",
            stepsConf("CMD_C = '" + cc + " $OUT_PATH $IN_PATH'\n", kCompileStep));
    const RunResult r = run({variant, "-j", "2"});
    EXPECT_EQ(r.status, 2) << variant;
    for (const char* src : {"a.c", "b.c"}) {
      const std::string obj = object(src);
      const std::string block = "| FAILED: " + obj + " (exit status 1)\n" + cc + " " + obj + " " +
                                root() + "/src/" + src + "\n" + linesOf(obj);
      EXPECT_THAT(r.err, HasSubstr(block)) << variant << "\n" << r.err;
    }
    EXPECT_EQ(r.out, "") << variant << ": what the jobs wrote is in the log";
  }
}

TEST_F(JobOutput, BlocksOfSubProjectsBuiltAtOnceStayWhole) {
  // Each compile waits for the other, then writes far more than one write
  // of the log takes, and fails.
  const std::string cc =
      tool("big.sh",
           "#!/bin/sh\n"
           "touch \"$0.$(basename \"$1\")\"\n"
           "i=0\n"
           "while [ \"$(ls \"$(dirname \"$0\")\" | grep -c '\\.o$')\" -lt 2 ] && "
           "[ $i -lt 1000 ]; do i=$((i+1)); sleep 0.01; done\n"
           "seq -f \"$1: line %g\" 1 100000 >&2\n"
           "exit 1\n");
  project("", "PROJ_BIN_TYPE = phony\n",
          stepsConf("CMD_C = '" + cc + " $OUT_PATH'\n", kCompileStep));
  for (const char* sub : {"one", "two"}) {
    write(std::string(sub) + "/tarn.conf", "PROJ_BIN_TYPE = lib\n");
    write(std::string(sub) + "/src/" + sub + ".c", "");
  }
  const RunResult r = run({"-j2"});
  EXPECT_EQ(r.status, 2);
  for (const char* sub : {"one", "two"}) {
    const std::string obj = object(std::string(sub) + ".c", sub);
    std::string block = "| FAILED: " + obj + " (exit status 1)\n" + cc + " " + obj + "\n";
    for (int n = 1; n <= 100000; ++n) block += obj + ": line " + std::to_string(n) + "\n";
    EXPECT_THAT(r.err, HasSubstr(block)) << sub;
  }
}

TEST_F(JobOutput, WhatASucceedingJobWritesIsShownUnderWhatItMade) {
  const std::string cc = tool("cc.sh", kSlowWriter);
  const std::string prog = tool("t_talk", "#!/bin/sh\necho 'all 3 checks pass'\necho note >&2\n");
  const std::string quiet = tool("t_silent", "#!/bin/sh\nexit 0\n");
  write("src/a.c", "fine\n");
  write("src/b.c", "fine\n");
  project("", "PROJ_BIN_TYPE = exe\n",
          stepsConf("CMD_C = '" + cc + " $OUT_PATH $IN_PATH'\n", kCompileStep,
                    "jobsRunEach() \"" + prog + "|" + quiet + "\"\njobsWait()"));
  for (const char* quietness : {"", "-q"}) {
    removeTree(root() + "/_build");
    const RunResult r = run({"-j", "2", quietness});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* src : {"a.c", "b.c"})
      EXPECT_THAT(r.err, HasSubstr("| Compile " + object(src) + "\n" + linesOf(object(src))))
          << quietness << "\n"
          << r.err;
    EXPECT_THAT(r.err, HasSubstr("| t_talk\nall 3 checks pass\nnote\n")) << quietness;
    EXPECT_THAT(r.err, Not(HasSubstr("t_silent"))) << "a job that wrote nothing shows nothing";
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(JobOutput, ATerminalShowsOneStatusLineFedByTheSubProjects) {
  if (!toolInstalled("script")) GTEST_SKIP() << "script (util-linux) is not installed";
  // The compiler notes the flags it got; COLOR stands for the colour flags.
  const std::string cc =
      tool("cc.sh", "#!/bin/sh\necho \"$*\" >> \"$0.log\"\nfor out; do :; done\n: > \"$out\"\n");
  project("", "PROJ_BIN_TYPE = phony\n",
          stepsConf("S_COLOR_FLAGS = COLOR\nCMD_C = '" + cc + " $S_COLOR_FLAGS $OUT_PATH'\n",
                    kCompileStep));
  write("core/tarn.conf", "PROJ_BIN_TYPE = lib\n");
  write("core/src/a.c", "");
  write("core/src/b.c", "");
  write("app/tarn.conf", "PROJ_BIN_TYPE = exe\nLS_NEED_LIBS = core\n");
  write("app/src/main.c", "");
  const std::string log = cc + ".log";

  RunResult r = runOnTerminal("-j2");
  EXPECT_EQ(r.status, 0) << r.out;
  // Jobs of both sub-projects are counted in one line of the top instance,
  // drawn in place, and cleared before the lines that follow.
  // Two compiles that start together may be drawn as one line naming the later.
  const auto drawn = [&](const std::string& obj) {
    return r.out.find("] core: " + obj + "\x1b[K") != std::string::npos;
  };
  EXPECT_TRUE(drawn(object("a.c", "core")) || drawn(object("b.c", "core"))) << r.out;
  EXPECT_THAT(r.out, HasSubstr("] app: " + object("main.c", "app") + "\x1b[K"));
  const size_t last = r.out.rfind("\r[");
  ASSERT_NE(last, std::string::npos);
  const std::string counts = r.out.substr(last + 2, r.out.find(']', last) - last - 2);
  const size_t slash = counts.find('/');
  EXPECT_EQ(counts.substr(0, slash), counts.substr(slash + 1))
      << "the last line drawn counts every job of the tree done: " << counts;
  EXPECT_EQ(counts.substr(slash + 1), "5") << "three jobs of core, two of app";
  EXPECT_THAT(r.out, HasSubstr("\r\x1b[K\r\n~~ kilnworks | ")) << "the line is cleared for the log";
  std::string flags;
  ASSERT_TRUE(readTextFile(log, flags));
  EXPECT_THAT(flags, HasSubstr("COLOR " + object("main.c", "app"))) << "colours on a terminal";

  // In a pipe: no status line, no colours, and nothing else to rebuild, as
  // the colour flags are no part of the command a rebuild compares (core's
  // sources are written again, so that core is not skipped whole).
  removePath(log);
  settleFiles();
  for (const char* src : {"core/src/a.c", "core/src/b.c"}) write(src, "");
  write("app/src/main.c", "int changed;\n");
  r = run({"-j2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, Not(HasSubstr("\x1b"))) << r.err;
  EXPECT_THAT(r.err, Not(HasSubstr("\r")));
  ASSERT_TRUE(readTextFile(log, flags));
  EXPECT_EQ(flags, object("main.c", "app") + "\n");
  removePath(log);

  // Quiet on a terminal: no status line either; the colours stay.
  write("app/src/main.c", "int x;\n");
  r = runOnTerminal("-q");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_THAT(r.out, Not(HasSubstr("\x1b[K"))) << r.out;
  ASSERT_TRUE(readTextFile(log, flags));
  EXPECT_EQ(flags, "COLOR " + object("main.c", "app") + "\n");
}
