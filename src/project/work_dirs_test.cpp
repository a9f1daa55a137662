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
  // The base is an evaluated value and the name a directory's name: neither
  // is expanded again, so a '$' in either stays.
  v.set("S_DEPLOY_DIR_BASE", "/out/$x/  \n");
  v.set("x", "no");
  EXPECT_EQ(deployDirOf("-x$HOME"), "/out/$x/-x$HOME");
  EXPECT_EQ(dirFromText("rel//"), "/p/app/rel/");
  EXPECT_EQ(dirFromText("/abs///"), "/abs/");
  EXPECT_EQ(dirFromText("/abs"), "/abs");
  EXPECT_EQ(dirFromText("/"), "/");
}

TEST(WorkDirs, DeploySubdirectoriesByKind) {
  FreshState fresh;
  VarStore& v = app().config.vars;
  v.set("PROJ_DIR", "/p/app");
  v.set("PROJ_NAME", "app");
  v.set("S_DEPLOY_DIR_BASE", "/out/");
  v.set("S_DEPLOY_SUBDIR_EXE", "bin/");
  v.set("S_DEPLOY_SUBDIR_LIB", "lib");
  v.set("S_DEPLOY_SUBDIR_INC", "include//");
  v.set("S_DEPLOY_SUBDIR_DOC", "share/doc");
  v.set("PROJ_BIN_TYPE", "shlib");
  v.set("LS_SKIP_DEPLOY_FOR_ARCH", "${SKIP} arm");
  v.set("SKIP", "x64");
  ASSERT_TRUE(initDeploy());
  EXPECT_EQ(v.lookup("S_DEPLOY_DIR"), "/out/app");
  EXPECT_EQ(v.lookup("S_DEPLOY_SUBDIR_EXE"), "bin") << "trailing separators go";
  EXPECT_EQ(v.lookup("S_DEPLOY_SUBDIR_BIN"), "lib") << "a library deploys its binary with libs";
  EXPECT_EQ(app().project.skipDeployArchs, (StrSet{"arm", "x64"}));
  struct Case {
    const char* kind;
    const char* dir;
  };
  for (const Case& c : {Case{"shlib-bin", "/out/core/lib"}, Case{"exe", "/out/core/bin"},
                        Case{"inc", "/out/core/include"}, Case{"doc", "/out/core/share/doc"},
                        Case{"other", "/out/core"}})
    EXPECT_EQ(deployDirOf("core", c.kind), c.dir) << c.kind;

  v.set("PROJ_BIN_TYPE", "phony");
  ASSERT_TRUE(initDeploy());
  EXPECT_EQ(v.lookup("S_DEPLOY_SUBDIR_BIN"), "") << "a phony project deploys no binary";
}

TEST(WorkDirs, ObjectDirectoryPerCompilerAndBuildType) {
  FreshState fresh;
  VarStore& v = app().config.vars;
  v.set("PROJ_BUILD_DIR", "/b/app");
  EXPECT_EQ(objDirOf("_"), "/b/app/obj__");
  struct Case {
    const char* sub;
    const char* dir;
  };
  for (const Case& c : {Case{"gcc-release", "/b/app/obj_x64/gcc-release"},
                        Case{" clang-debug/ ", "/b/app/obj_x64/clang-debug"},
                        Case{"/abs", "/b/app/obj_x64/abs"}, Case{"../up", "/b/app/obj_x64"},
                        Case{"a/./b", "/b/app/obj_x64/a/b"}, Case{"", "/b/app/obj_x64"}}) {
    v.set("S_OBJ_SUBDIR", c.sub);
    EXPECT_EQ(objDirOf("x64"), c.dir) << "'" << c.sub << "'";
  }
}
