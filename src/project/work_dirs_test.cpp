#include "project/work_dirs.h"

#include <gtest/gtest.h>

#include "driver/app_state.h"
#include "fresh_state.h"

TEST(WorkDirs, ComposedFromBaseNameAndSuffix) {
  FreshState fresh;
  VarStore& v = app().config.vars;
  v.set("PROJ_DIR", "/p/app");
  v.set("S_BUILD_DIR_BASE", "../build/");
  EXPECT_EQ(buildDirOf("app"), "/p/app/../build/app") << ".. is kept, nothing is normalised";
  v.set("S_BUILD_DIR_SUFFIX", "/");
  EXPECT_EQ(buildDirOf("app"), "/p/app/../build/app/");
  EXPECT_EQ(touchDirOf("app"), "/p/app/../build/app/touch");
  v.set("S_DEPLOY_DIR_BASE", "/out/${OS_NAME}  \n");
  v.set("OS_NAME", "Linux");
  EXPECT_EQ(deployDirOf("-x"), "/out/Linux -x");
  EXPECT_EQ(dirFromText("rel//"), "/p/app/rel/");
  EXPECT_EQ(dirFromText("/abs///"), "/abs/");
  EXPECT_EQ(dirFromText("/abs"), "/abs");
  EXPECT_EQ(dirFromText("/"), "/");
}
