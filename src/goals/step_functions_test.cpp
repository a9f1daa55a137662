#include "goals/step_functions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "fs/fs_query.h"
#include "goals/step_run.h"
#include "project_fixture.h"

using ::testing::HasSubstr;

namespace {

class StepFunctions : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    proj().archNames = {"x64"};
    proj().mainArch = "x64";
    proj().archs.resize(1);
    proj().archs[0].name = "x64";
    set("PROJ_TOUCH_DIR", root() + "/_build/touch");
    proj().paths.touchDir = root() + "/_build/touch";
    runners();
  }
  // Runs LINES as the step STEP; the log.
  std::string step(const std::string& lines, const char* name = "STEP_D_DEPLOY") {
    set(name, lines);
    FdCapture err;
    ok_ = runStep(name, proj());
    EXPECT_EQ(::chdir(root().c_str()), 0);  // the step may leave another directory
    return err.text();
  }
  bool ok_ = false;
};

}  // namespace

TEST_F(StepFunctions, CopyBelowRootsKeepsThePathBelowTheRoot) {
  file("include/kv/kv.h", "kv");
  file("include/kv/db/table.h", "table");
  file("lib/squash.h", "squash");
  const std::string log =
      step("copyFilesToDirsBelow() 'include/kv/kv.h|" + root() +
           "/include/kv/db/table.h|lib/squash.h' '_deploy/inc|_deploy/more' include");
  EXPECT_TRUE(ok_) << log;
  for (const char* f : {"kv/kv.h", "kv/db/table.h", "squash.h"}) {
    EXPECT_TRUE(exists("_deploy/inc/" + Str(f))) << f;
    EXPECT_TRUE(exists("_deploy/more/" + Str(f))) << f;
  }
  EXPECT_FALSE(exists("_deploy/inc/include")) << "the root itself is not copied";

  EXPECT_THAT(
      step("copyFilesToDirsBelow() include/kv/gone.h _deploy/inc include"),
      HasSubstr("| Cannot copy: " + root() + "/include/kv/gone.h >> _deploy/inc/kv/gone.h"));
  EXPECT_FALSE(ok_);
}

TEST_F(StepFunctions, PickFilesByALineTheyHold) {
  file("t/a_test.c", "#include <x.h>\nint main(void) { return 0; }\n");
  file("t/b_test.cc", "static int\nmain (int argc, char** argv)\n{ return argc; }\n");
  file("t/harness.cc",
       "int domain(int x);\nvoid run_main_loop(void);\n// main (loop) lies elsewhere\n");
  file("t/util.c", "int util(void) { return 1; }\n");
  const Str list = "t/a_test.c\nt/b_test.cc\nt/harness.cc\nt/util.c\n";
  set("LIST", list);
  set("MAIN", "*<int>*<main>*\\(*|main>*\\(*");
  const std::string log = step(
      "M = listPickByLine() \"$LIST\" \"$MAIN\" ''\nH = listDropByLine() \"$LIST\" \"$MAIN\" "
      "''\nN = listPickByLine() \"$LIST\" \"$MAIN\" '*harness*'",
      "STEP_A_ADAPT");
  ASSERT_TRUE(ok_) << log;
  VarStore& v = app().config.vars;
  EXPECT_EQ(v.lookup("M"), "t/a_test.c\nt/b_test.cc\n");
  EXPECT_EQ(v.lookup("H"), "t/harness.cc\nt/util.c\n");
  EXPECT_EQ(v.lookup("N"), "t/a_test.c\nt/b_test.cc\n") << "NOT patterns apply to the line";
}

TEST_F(StepFunctions, SubDirectoryContextBelowTheArchitecture) {
  set("S_OBJ_SUBDIR", "gcc-release");
  std::string log = step("setContextSubDir() test\ntouch here", "STEP_B_BUILD");
  EXPECT_TRUE(ok_) << log;
  EXPECT_TRUE(exists(root() + "/_build/" + name() + "/obj_x64/gcc-release/test/here"));
  for (const char* bad : {"../out", "/abs", "."}) {
    log = step(std::string("setContextSubDir() '") + bad + "'", "STEP_B_BUILD");
    EXPECT_FALSE(ok_) << bad;
    EXPECT_THAT(log, HasSubstr("Set Context Sub Dir '" + Str(bad) + "' failed"));
  }
  log = step("setContextSubDir() test", "STEP_A_ADAPT");
  EXPECT_FALSE(ok_);
  EXPECT_THAT(log, HasSubstr("Sub-directory context needs Arch context."));
}

TEST_F(StepFunctions, AMissingProjectDirectoryIsNamed) {
  app().project.paths.projectDir = root() + "/gone";
  const std::string log = step("touch here");
  EXPECT_FALSE(ok_);
  EXPECT_THAT(log, HasSubstr("| Cannot change to the project directory '" + root() + "/gone': "))
      << log;
  EXPECT_THAT(log, HasSubstr("': No such file or directory\n"));
  EXPECT_THAT(log, HasSubstr("| Set Context PROJ failed\n"));
}
