#include "goals/step_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fs/fs_query.h"
#include "goals/step_functions.h"
#include "goals/step_text.h"
#include "project_fixture.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class Steps : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    set("PROJ_TOUCH_DIR", root() + "/_build/" + name() + "/touch");
    proj().paths.touchDir = root() + "/_build/" + name() + "/touch";
    proj().archNames = {"x64"};
    proj().mainArch = "x64";
    proj().archs.resize(1);
    proj().archs[0].name = "x64";
    set("PROJ_BIN_TYPE_ARCH_x64", "exe");
    runners();
  }
  bool step(const std::string& name, const std::string& value) {
    set(name, value);
    FdCapture out(STDOUT_FILENO);
    FdCapture err;
    const bool ok = runStep(name, proj());
    out_ = out.text();
    err_ = err.text();
    return ok;
  }
  std::string out_, err_;
};

}  // namespace

TEST(StepText, NormaliseJoinsContinuedLinesAndDropsEmptyOnes) {
  EXPECT_EQ(normaliseCommandText("  a b \\\n  c\n\n   \n d  \r\n"), "\ta b   c\n\td\n");
  EXPECT_EQ(normaliseCommandText("x\\\ny"), "\tx\\\n\ty\n") << "only a blank before the backslash";
}

TEST_F(Steps, DisabledEmptyAndStamped) {
  EXPECT_TRUE(step("STEP_A_ADAPT", "-- not now"));
  EXPECT_FALSE(exists(root() + "/_build/" + name() + "/touch/STEP_A_ADAPT"));
  EXPECT_FALSE(step("STEP_A_ADAPT", " \n\t\n"));
  EXPECT_THAT(err_, HasSubstr("Empty step STEP_A_ADAPT. Probably config error. Use '--' to "
                              "disable it."));
  EXPECT_TRUE(step("STEP_A_ADAPT", "echo one\necho two \\\n three"));
  EXPECT_EQ(out_, "one\ntwo  three\n") << "echo is the configuration command: text as written";
  EXPECT_TRUE(exists(root() + "/_build/" + name() + "/touch/STEP_A_ADAPT"));
  EXPECT_FALSE(step("STEP_E_EXPORT", "false\necho never"));
  EXPECT_THAT(err_, HasSubstr("| Step STEP_E_EXPORT exec error: 'false' | cwd: " + root()));
  EXPECT_THAT(err_, HasSubstr("| Step failed : STEP_E_EXPORT"));
  EXPECT_EQ(out_, "");
  EXPECT_FALSE(exists(root() + "/_build/" + name() + "/touch/STEP_E_EXPORT"))
      << "a failed step keeps no stamp";
}

TEST_F(Steps, PrefixesIgnoreFailure) {
  for (const char* line : {"-false", "@-false", "- @ false", "@ -  sh -c 'exit 3'"})
    EXPECT_TRUE(step("STEP_A_ADAPT", line)) << line << err_;
}

TEST_F(Steps, LeadingReferenceBringsItsLinesAndAssignmentsTakeResults) {
  set("MORE", "echo from more\nX = 2");
  EXPECT_TRUE(step("STEP_A_ADAPT", "X = 1\n$MORE\necho x=$X\nY = listItem() SRC_MAIN\necho $Y"));
  EXPECT_EQ(out_, "from more\nx=2\n\n") << err_;
  proj().srcMain = {"src/a.c"};
  EXPECT_TRUE(step("STEP_A_ADAPT", "Y = listItem() SRC_MAIN\necho $Y"));
  EXPECT_EQ(out_, "src/a.c\n");
  EXPECT_FALSE(step("STEP_A_ADAPT", "Y = listItem() NOPE"));
  EXPECT_THAT(err_, HasSubstr("| Unknown item NOPE"));
  EXPECT_FALSE(step("STEP_A_ADAPT", "Y = nothingLike() x"));
  EXPECT_THAT(err_, HasSubstr("| Unknown function nothingLike()"));
  EXPECT_FALSE(step("STEP_A_ADAPT", "jobsWait() extra"));
  EXPECT_THAT(err_, HasSubstr("| Unexpected extra arguments"));
  EXPECT_TRUE(step("STEP_A_ADAPT", "jobsWait() # a comment is fine"));
}

TEST_F(Steps, BuildStepsRunInTheMainArchitecture) {
  EXPECT_TRUE(step("STEP_B_BUILD", "echo $CWD"));
  EXPECT_EQ(out_, proj().paths.buildDir + "/obj_x64\n");
  EXPECT_TRUE(step("STEP_A_ADAPT", "echo $CWD"));
  EXPECT_EQ(out_, root() + "\n") << "other steps run in the project directory";
}

TEST_F(Steps, SkippedContextsRunNothingUntilTheNextContext) {
  EXPECT_TRUE(step("STEP_A_ADAPT",
                   "setContextArch() arm\necho skipped\nfalse\nsetContextProj()\necho back"));
  EXPECT_EQ(out_, "back\n");
  EXPECT_TRUE(step("STEP_A_ADAPT",
                   "skipContextForEmptyArgs() '' \"\"\nfalse\n"
                   "setContextArch() x64\nskipContextForEmptyArgs() a\necho ran"));
  EXPECT_EQ(out_, "ran\n");
  EXPECT_TRUE(step("STEP_A_ADAPT", "skipContextIfPassWP() lib.c '*.c' ''\nfalse"));
  EXPECT_FALSE(step("STEP_A_ADAPT", "errorForEmptyArgs() ''"));
}

TEST_F(Steps, ContextErrors) {
  EXPECT_FALSE(step("STEP_A_ADAPT", "jobsCompile() 'cc -c $IN_PATH' src/a.c"));
  EXPECT_THAT(err_, HasSubstr("| Compile needs Arch context."));
  set("PROJ_BIN_TYPE_ARCH_x64", "dll");
  EXPECT_FALSE(step("STEP_A_ADAPT", "setContextArch() x64"));
  EXPECT_THAT(err_, HasSubstr("| Unknown BinType 'dll' in context of ArchName 'x64'"));
}

TEST_F(Steps, RescanAtAStep) {
  int scans = 0;
  app().goals.hooks.scanSplitDeps = [&] { return ++scans > 0; };
  app().goals.hooks.saveToDisk = [](SaveMode) { return true; };
  set("LS_RESCAN_AT_STEP", "STEP_C_CERTIFY\nSTEP_D_DEPLOY");
  EXPECT_TRUE(step("STEP_A_ADAPT", "echo a"));
  EXPECT_EQ(scans, 0);
  EXPECT_TRUE(step("STEP_D_DEPLOY", "echo d"));
  EXPECT_EQ(scans, 1);
  app().goals.hooks.scanSplitDeps = [] { return false; };
  EXPECT_FALSE(step("STEP_D_DEPLOY", "echo d"));
  EXPECT_THAT(err_, HasSubstr("!! | Re-scan at Step: STEP_D_DEPLOY"));
}
