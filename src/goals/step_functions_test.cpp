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
    runners();
  }
  // Runs LINES as the step STEP; the log.
  std::string step(const std::string& lines, const char* name = "STEP_D_DEPLOY") {
    set(name, lines);
    FdCapture err;
    ok_ = runStep(name);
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
