#include "goals/job_functions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fs/fs_change.h"
#include "fs/fs_query.h"
#include "goals/goals_state.h"
#include "goals/step_run.h"
#include "jobs/job_runner.h"
#include "jobs/jobs_state.h"
#include "lines.h"
#include "patterns/fs_listing.h"
#include "project/rebuild.h"
#include "project_fixture.h"
#include "runtime/clock.h"
#include "runtime/text.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class JobFunctions : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    proj().archNames = {"x64"};
    proj().mainArch = "x64";
    proj().archs.resize(1);
    proj().archs[0].name = "x64";
    proj().objExtDot = ".o";
    proj().depExtDot = ".dep";
    set("PROJ_BIN_TYPE_ARCH_x64", "exe");
    set("PROJ_TOUCH_DIR", root() + "/_build/touch");
    proj().paths.touchDir = root() + "/_build/touch";
    // A "compiler" that records what it made, and a "linker" that joins objects.
    set("CMD_COMPILE", "cp $IN_PATH $OUT_PATH && echo $OUT_FILE >> " + root() + "/made");
    // setContextBinType() takes CMD_LINK from the variant of the binary type.
    set("CMD_LINK_EXE", "cat $IN_OBJECTS > $OUT_PATH && echo $OUT_FILE >> " + root() + "/made");
    runners();
  }
  // Runs one B step with LINES; what the jobs made, in order.
  Str build(const std::string& lines) {
    writeTextFile(root() + "/made", "");
    set("STEP_B_BUILD", lines);
    FdCapture err;
    ok_ = runStep("STEP_B_BUILD", proj());
    err_ = err.text();
    EXPECT_EQ(::chdir(root().c_str()), 0);  // the step leaves the context's directory
    forgetTimes();
    Str made;
    readTextFile(root() + "/made", made);
    return sortedLines(made);
  }
  void forgetTimes() { proj().mtimeCache.clear(); }
  const Str obj(const Str& name) { return proj().paths.buildDir + "/obj_x64/" + name; }
  bool ok_ = false;
  std::string err_;
};

const std::string kBuild =
    "SRCS = listItem() SRC_MAIN\n"
    "OBJS = jobsCompile() \"$CMD_COMPILE\" \"$SRCS\"\n"
    "BIN = jobsLink() \"$CMD_LINK\" \"$OBJS\"\n";

}  // namespace

TEST_F(JobFunctions, BuildSkipAndRebuildExactlyWhatChanged) {
  file("src/a.c", "A");
  file("src/b.c", "B");
  proj().srcMain = {"src/a.c", "src/b.c"};
  EXPECT_EQ(build(kBuild), "a.c.o\nb.c.o\n" + name() + "\n") << err_;
  EXPECT_TRUE(ok_);
  Str bin;
  readTextFile(obj(name()), bin);
  EXPECT_EQ(bin, "AB");
  EXPECT_EQ(build(kBuild), "") << "everything is up to date";
  age("src/b.c", 4'000'000'000);
  EXPECT_EQ(build(kBuild), "") << "a new time, the same bytes";
  file("src/b.c", "B2");
  EXPECT_EQ(build(kBuild), "b.c.o\n" + name() + "\n");
  set("CMD_COMPILE", "cp $IN_PATH $OUT_PATH ; echo $OUT_FILE >> " + root() + "/made");
  EXPECT_EQ(build(kBuild), "a.c.o\nb.c.o\n")
      << "a changed command compiles again; objects with the same bytes link nothing";
  proj().srcMain = {"src/a.c"};
  EXPECT_EQ(build(kBuild), name() + "\n") << "an object fewer changes the link command";
  readTextFile(obj(name()), bin);
  EXPECT_EQ(bin, "A");
}

TEST_F(JobFunctions, FlagFilesArePartOfTheCommand) {
  file("src/a.c", "A");
  file("_build/flags", "-O1\n");
  proj().srcMain = {"src/a.c"};
  set("CMD_COMPILE", "cp $IN_PATH $OUT_PATH && echo $OUT_FILE @" + root() + "/_build/flags >> " +
                         root() + "/made");
  EXPECT_EQ(build(kBuild), "a.c.o @" + root() + "/_build/flags\n" + name() + "\n");
  EXPECT_EQ(build(kBuild), "");
  put("_build/flags", "-O2\n");
  EXPECT_EQ(build(kBuild), "a.c.o @" + root() + "/_build/flags\n")
      << "new flags compile again; the object's bytes stayed, so nothing links again";
}

TEST_F(JobFunctions, TheCompileWritesTheDependencyFileTheCheckReads) {
  file("src/a.c", "A");
  file("inc/h.h", "H");
  proj().srcMain = {"src/a.c"};
  proj().depExtDot = ".d";  // what S_DEP_EXTENSION ".d" or "d" gives
  set("CMD_COMPILE", "cp $IN_PATH $OUT_PATH && echo \"$OUT_PATH: " + root() +
                         "/inc/h.h\" > $OUT_DEP_PATH && echo $OUT_FILE >> " + root() + "/made");
  EXPECT_EQ(build(kBuild), "a.c.o\n" + name() + "\n") << err_;
  EXPECT_TRUE(isKind(obj("a.c.o.d"), FileKind::File));
  EXPECT_EQ(build(kBuild), "");
  file("inc/h.h", "H2");
  EXPECT_EQ(build(kBuild), "a.c.o\n") << "the header named in the dependency file changed";
}

TEST_F(JobFunctions, NewerLibraryRelinks) {
  file("src/a.c", "A");
  proj().srcMain = {"src/a.c"};
  proj().archs[0].needLibs = {"core"};
  set("S_DEPLOY_SUBDIR_LIB", "lib");
  app().project.deploySubdirLib = "lib";
  file("_deploy/core/lib/libcore.a", "lib");
  age("_deploy/core/lib/libcore.a", 100);
  build(kBuild);
  EXPECT_EQ(build(kBuild), "");
  age("_deploy/core/lib/libcore.a", 4'000'000'000);
  EXPECT_EQ(build(kBuild), "") << "a new time, the same bytes";
  file("_deploy/core/lib/libcore.a", "lib2");
  EXPECT_EQ(build(kBuild), name() + "\n") << "the library the link takes changed";
}

TEST_F(JobFunctions, AFailedCompileFailsTheStepAndIsNotRecorded) {
  file("src/a.c", "A");
  file("src/bad.c", "B");
  proj().srcMain = {"src/a.c", "src/bad.c"};
  set("CMD_COMPILE", "case $IN_FILE in bad.c) exit 1;; esac; cp $IN_PATH $OUT_PATH");
  build(kBuild);
  EXPECT_FALSE(ok_);
  EXPECT_THAT(err_, HasSubstr("Jobs Wait failed @ Link B"));
  EXPECT_THAT(err_, HasSubstr("Step failed : STEP_B_BUILD"));
  set("CMD_COMPILE", "cp $IN_PATH $OUT_PATH && echo $OUT_FILE >> " + root() + "/made");
  // bad.c.o was never made; a.c.o was: its command changed (recorded or not).
  EXPECT_THAT(build(kBuild), HasSubstr("bad.c.o\n"));
  EXPECT_TRUE(ok_) << err_;
}

TEST_F(JobFunctions, JobVariablesAndNames) {
  file("src/my prog.test.c", "X");
  set("PROJ_BIN_TYPE_ARCH_x64", "exe");
  const std::string line =
      "T = jobsCompileLink() 'echo $ARCH_NAME $ARCH_BIN_NAME $IN_FILE $IN_NAME $IN_NAMEONLY "
      "$OUT_FILE > " +
      root() + "/vars; cp $IN_PATH $OUT_PATH' \"src/my prog.test.c\"\necho $T";
  set("STEP_C_CERTIFY", line);
  FdCapture out(STDOUT_FILENO);
  FdCapture err;
  EXPECT_TRUE(runStep("STEP_C_CERTIFY", proj()));
  EXPECT_EQ(::chdir(root().c_str()), 0);
  EXPECT_EQ(out.text(), obj("my prog") + "\n") << err.text();
  Str vars;
  readTextFile(root() + "/vars", vars);
  EXPECT_EQ(vars, "x64 my prog my prog.test.c my prog.test my prog my prog\n");
}

TEST_F(JobFunctions, RunEachAndCopies) {
  file("t/ok.sh", "#!/bin/sh\necho \"$@\" > " + root() + "/ran\n");
  ::chmod("t/ok.sh", 0755);
  file("t/fail.sh", "#!/bin/sh\nexit 3\n");
  ::chmod("t/fail.sh", 0755);
  file("inc/x.h", "h");
  set("STEP_A_ADAPT", "cd t\njobsRunEach() ok.sh one two\njobsWait()");
  FdCapture err;
  EXPECT_TRUE(runStep("STEP_A_ADAPT", proj())) << err.text();
  ASSERT_EQ(::chdir(root().c_str()), 0);
  Str ran;
  readTextFile(root() + "/ran", ran);
  EXPECT_EQ(ran, "one two\n");
  set("STEP_A_ADAPT", "cd t\njobsRunEach() fail.sh\njobsWait()");
  EXPECT_FALSE(runStep("STEP_A_ADAPT", proj()));
  ASSERT_EQ(::chdir(root().c_str()), 0);
  set("STEP_D_DEPLOY",
      "copyFilesToDirs() inc/x.h '_deploy/inc|_deploy/more'\n"
      "copyExistingFilesToDirs() 'inc/x.h|nope.h' _deploy/again\n"
      "-copyFilesToDirs() nope.h _deploy/inc\n");
  EXPECT_TRUE(runStep("STEP_D_DEPLOY", proj()));
  for (const char* d : {"_deploy/inc/x.h", "_deploy/more/x.h", "_deploy/again/x.h"})
    EXPECT_TRUE(exists(d)) << d;
  const std::string log = err.text();
  EXPECT_THAT(log, HasSubstr("| Cannot copy: " + root() +
                             "/nope.h >> _deploy/inc/nope.h: No such file or directory"));
  set("STEP_D_DEPLOY", "copyFilesToDirs() inc/x.h ''");
  FdCapture err2;
  EXPECT_FALSE(runStep("STEP_D_DEPLOY", proj()));
  EXPECT_THAT(err2.text(), HasSubstr("| Cannot copy to empty destination list"));
  ASSERT_EQ(::chdir(root().c_str()), 0);
  set("STEP_D_DEPLOY", "copyFilesToDirs() inc/x.h _deploy/inc/x.h/sub");
  FdCapture err3;
  EXPECT_FALSE(runStep("STEP_D_DEPLOY", proj()));
  EXPECT_THAT(err3.text(), HasSubstr("| Cannot copy to dir: _deploy/inc/x.h/sub: Not a directory"));
}

TEST_F(JobFunctions, AStepEndingWithQueuedCompilesWaitsForThemInEveryVariant) {
  file("src/a.c", "A");
  file("src/b.c", "B");
  file("t/slow.sh", "#!/bin/sh\nsleep 0.2\necho slow >> " + root() + "/made\n");
  ::chmod("t/slow.sh", 0755);
  proj().srcMain = {"src/a.c", "src/b.c"};
  // Slow enough that the jobs are still queued or running when the step ends.
  set("CMD_COMPILE", "sleep 0.1; cp $IN_PATH $OUT_PATH && echo $OUT_FILE >> " + root() + "/made");
  const std::string compile =
      "SRCS = listItem() SRC_MAIN\nOBJS = jobsCompile() \"$CMD_COMPILE\" \"$SRCS\"\n";
  const std::string runEach = "cd " + root() + "/t\njobsRunEach() slow.sh\n";
  struct Case {
    const char* what;
    std::string lines;
    const char* made;
  };
  const Case cases[] = {
      {"compiles last", compile, "a.c.o\nb.c.o\n"},
      {"compiles, then jobsWait()", compile + "jobsWait()\n", "a.c.o\nb.c.o\n"},
      {"a program, then compiles", runEach + compile, "a.c.o\nb.c.o\nslow\n"},
      {"a program and compiles, then jobsWait()", runEach + compile + "jobsWait()\n",
       "a.c.o\nb.c.o\nslow\n"},
  };
  for (const char* variant : {"--bgt", "--bgc", "--bgf", "--bgp"}) {
    runners(variant);
    // The runner children are the program itself, not this test binary.
    if (variant == std::string("--bgf") || variant == std::string("--bgp"))
      app().jobs.backend = makeCommandRunner(variant[4] == 'f' ? JobsType::Files : JobsType::Pipes,
                                             shellQuote(KILNWORKS_EXE), root() + "/jobfile");
    ASSERT_TRUE(app().jobs.backend->init(2));
    app().jobs.backend->setFinishedSink(&app().jobs.finishedCommands);
    for (const Case& c : cases) {
      removeTree(proj().paths.buildDir + "/obj_x64");
      EXPECT_EQ(build(c.lines), c.made) << variant << ": " << c.what;
      EXPECT_TRUE(ok_) << variant << ": " << c.what << "\n" << err_;
      EXPECT_THAT(err_, Not(HasSubstr("Jobs ToDo"))) << variant << ": " << c.what;
    }
  }
}

TEST_F(JobFunctions, LinkEachWithSharedObjectsAndRunWhatChanged) {
  file("t/one_test.c", "1");
  file("t/two_test.c", "2");
  file("t/harness.c", "H");
  set("CMD_LINK_EACH",
      "cat $IN_OBJECTS > $OUT_PATH && printf '#!/bin/sh\\necho ran ${0##*/} >> " + root() +
          "/ran\\n' > $OUT_PATH && chmod +x $OUT_PATH && echo $OUT_FILE >> " + root() + "/made");
  set("MAINS", "t/one_test.c\nt/two_test.c");
  const std::string tests =
      "OBJS = jobsCompile() \"$CMD_COMPILE\" \"$MAINS\"\n"
      "SHARED = jobsCompile() \"$CMD_COMPILE\" t/harness.c\n"
      "PROGS = jobsLinkEach() \"$CMD_LINK_EACH\" \"$OBJS\" \"$SHARED\"\n"
      "jobsRunChanged() \"$PROGS\" --fast\njobsWait()\n";
  auto ran = [&] {
    Str text;
    readTextFile(root() + "/ran", text);
    writeTextFile(root() + "/ran", "");
    return sortedLines(text);
  };
  EXPECT_EQ(build(tests), "harness.c.o\none_test\none_test.c.o\ntwo_test\ntwo_test.c.o\n") << err_;
  EXPECT_TRUE(ok_) << err_;
  EXPECT_EQ(ran(), "ran one_test\nran two_test\n");
  EXPECT_EQ(build(tests), "") << "nothing changed";
  EXPECT_EQ(ran(), "") << "and nothing runs again";

  // A changed test source: that test alone is made and run again.
  file("t/one_test.c", "1b");
  EXPECT_EQ(build(tests), "one_test\none_test.c.o\n");
  EXPECT_EQ(ran(), "ran one_test\n");
  // The shared helper: every test is linked again and runs, none recompiled.
  file("t/harness.c", "H2");
  EXPECT_EQ(build(tests), "harness.c.o\none_test\ntwo_test\n");
  EXPECT_EQ(ran(), "ran one_test\nran two_test\n");
  // Other arguments: a run that passed with others counts for nothing.
  std::string other = tests;
  other.replace(other.find("--fast"), 6, "--slow");
  build(other);
  EXPECT_EQ(ran(), "ran one_test\nran two_test\n");
}
