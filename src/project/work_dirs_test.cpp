#include "project/work_dirs.h"

#include <gtest/gtest.h>

#include "driver/app_state.h"
#include "fresh_state.h"
#include "fs/fs_change.h"
#include "fs/fs_query.h"
#include "in_temp_dir.h"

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
  initDeploy(app().project);
  EXPECT_EQ(v.lookup("S_DEPLOY_DIR"), "/out/app");
  EXPECT_EQ(v.lookup("S_DEPLOY_SUBDIR_EXE"), "bin") << "trailing separators go";
  EXPECT_EQ(v.lookup("S_DEPLOY_SUBDIR_BIN"), "lib") << "a library deploys its binary with libs";
  EXPECT_EQ(app().project.skipDeployArchs, (StrSet{"arm", "x64"}));
  struct Case {
    DeployKind kind;
    const char* dir;
  };
  for (const Case& c :
       {Case{DeployKind::Bin, "/out/core/lib"}, Case{DeployKind::Exe, "/out/core/bin"},
        Case{DeployKind::Lib, "/out/core/lib"}, Case{DeployKind::Inc, "/out/core/include"},
        Case{DeployKind::Doc, "/out/core/share/doc"}})
    EXPECT_EQ(deployDirOf(app().project, "core", c.kind), c.dir) << c.dir;

  v.set("PROJ_BIN_TYPE", "phony");
  initDeploy(app().project);
  EXPECT_EQ(v.lookup("S_DEPLOY_SUBDIR_BIN"), "") << "a phony project deploys no binary";
}

namespace {

class WorkDirRefusal : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    for (const char* d : {"tree/app/src", "tree/libs/core", "other/x", "_build/app/obj_x"})
      ASSERT_TRUE(makeDirs(d));
    put("tree/tarn.conf", "");
    put("tree/app/tarn.exe.conf", "");
    put("tree/app/src/a.c", "");
    put("tree/libs/core/tarn.lib.conf", "");
    put("other/x/kilnworks.conf", "");
    put("_build/app/obj_x/a.o", "");
    link("tree", "lnk");
    VarStore& v = app().config.vars;
    v.set("PROJ_NAME", "app");
    v.set("PROJ_DIR", root() + "/tree/app");
    v.set("WP_PROJ_DIR_YES", "tarn.conf|tarn.*.conf");
  }
};

}  // namespace

TEST_F(WorkDirRefusal, NoWorkDirIsOrHoldsAProject) {
  const std::string r = root();
  struct Case {
    const char* what;
    std::string buildBase, buildSuffix, deployBase;
    std::string message;  // empty: allowed
  };
  const Case cases[] = {
      {"the usual", r + "/_build/", "", r + "/_deploy/", ""},
      {"inside the project", r + "/tree/app/_build/", "", r + "/_deploy/", ""},
      {"the tree as the base", r + "/tree/", "", r + "/_deploy/",
       "Refusing PROJ_BUILD_DIR '" + r + "/tree/app': it is the project dir '" + r + "/tree/app'"},
      {"through a link", r + "/lnk/", "", r + "/_deploy/",
       "Refusing PROJ_BUILD_DIR '" + r + "/lnk/app': it is the project dir '" + r + "/tree/app'"},
      {"above the project", r + "/tree/", "/..", r + "/_deploy/",
       "Refusing PROJ_BUILD_DIR '" + r + "/tree/app/..': it holds the project dir '" + r +
           "/tree/app'"},
      {"another project", r + "/other/", "/../x", r + "/_deploy/",
       "Refusing PROJ_BUILD_DIR '" + r + "/other/app/../x': it is the project dir '" + r +
           "/other/x'"},
      {"a deploy dir beside projects", r + "/_build/", "", r + "/tree/libs/", ""},
      {"a deploy dir that is a project", r + "/_build/", "", r + "/tree/libs/../",
       "Refusing PROJ_DEPLOY_DIR '" + r + "/tree/libs/../app': it is the project dir '" + r +
           "/tree/app'"},
  };
  for (const Case& c : cases) {
    VarStore& v = app().config.vars;
    v.set("S_BUILD_DIR_BASE", c.buildBase);
    v.set("S_BUILD_DIR_SUFFIX", c.buildSuffix);
    v.set("S_DEPLOY_DIR_BASE", c.deployBase);
    FdCapture err;
    const bool ok = setWorkDirs(app().project);
    const std::string log = err.text();
    EXPECT_EQ(ok, c.message.empty()) << c.what << "\n" << log;
    if (!c.message.empty()) {
      EXPECT_NE(log.find("| " + c.message + "\n"), std::string::npos) << c.what << "\n" << log;
    }
  }
  EXPECT_FALSE(exists(r + "/tree/app/touch")) << "nothing is written before the check";
}

TEST(WorkDirs, BuildBaseDirIsWhereBuildDirsAreMade) {
  FreshState fresh;
  VarStore& v = app().config.vars;
  v.set("PROJ_DIR", "/p/app");
  v.set("TOP", "/t");
  struct Case {
    const char* base;
    const char* dir;
  };
  // The base is an evaluated value: it is not expanded again.
  for (const Case& c : {Case{"/t/_build/", "/t/_build/"}, Case{"/t/b-", "/t/"}, Case{"/t/", "/t/"},
                        Case{"", "/p/app"}, Case{"out/", "/p/app/out/"}}) {
    v.set("S_BUILD_DIR_BASE", c.base);
    EXPECT_EQ(buildBaseDir(), c.dir) << c.base;
  }
}

TEST(WorkDirs, ObjectDirectoryPerCompilerAndBuildType) {
  FreshState fresh;
  VarStore& v = app().config.vars;
  ProjectPaths paths;
  paths.buildDir = "/b/app";
  EXPECT_EQ(objDirOf(paths, "_"), "/b/app/obj__");
  struct Case {
    const char* sub;
    const char* dir;
  };
  for (const Case& c : {Case{"gcc-release", "/b/app/obj_x64/gcc-release"},
                        Case{" clang-debug/ ", "/b/app/obj_x64/clang-debug"},
                        Case{"/abs", "/b/app/obj_x64/abs"}, Case{"../up", "/b/app/obj_x64"},
                        Case{"a/./b", "/b/app/obj_x64/a/b"}, Case{"", "/b/app/obj_x64"}}) {
    v.set("S_OBJ_SUBDIR", c.sub);
    EXPECT_EQ(objDirOf(paths, "x64"), c.dir) << "'" << c.sub << "'";
  }
}

class WorkDirCreation : public InTempDir {};

TEST_F(WorkDirCreation, AFailureNamesTheDirectory) {
  FreshState fresh;
  put("file");
  ProjectState& p = app().project;
  p.paths.buildDir = root() + "/b/app";
  p.paths.touchDir = root() + "/file/touch";  // below a file: cannot be made
  Str temp = root() + "/tmp";
  FdCapture err;
  EXPECT_FALSE(makeWorkDirs(p, temp));
  EXPECT_NE(err.text().find("| Cannot create the directory '" + root() +
                            "/file/touch': Not a directory\n"),
            std::string::npos)
      << err.text();
  EXPECT_NE(err.text().find("| Create work dirs\n"), std::string::npos) << "the phase follows";
  EXPECT_TRUE(exists(root() + "/b/app")) << "the directories that can be made are";
}
