#include "project/arch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "project_fixture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

class Arch : public ProjectTest {
 protected:
  bool init() {
    FdCapture err;
    bool ok = initArchList(app().project);
    for (size_t i = 0; ok && i < proj().archs.size(); ++i)
      ok = initArch(app().project, static_cast<int64_t>(i));
    log_ = err.text();
    return ok;
  }
  std::string log_;
};

}  // namespace

TEST_F(Arch, VariantLookups) {
  set("S_LANG", "cpp");
  set("X", "plain");
  EXPECT_EQ(varLangArch("X", "cpp", "arm", "d"), "plain");
  set("X_LANG_cpp", "lang");
  EXPECT_EQ(varLangArch("X", "cpp", "arm", "d"), "lang");
  set("X_ARCH_arm", "arch");
  EXPECT_EQ(varLangArch("X", "cpp", "arm", "d"), "arch");
  set("X_LANG_cpp_ARCH_arm", "both");
  EXPECT_EQ(varLangArch("X", "cpp", "arm", "d"), "both");
  EXPECT_EQ(varLangArch("Y", "cpp", "arm", "d"), "d");
  EXPECT_EQ(varArchOrPlain("X", "x64", "d"), "plain");
  EXPECT_EQ(varArchOrPlain("X", "arm", "d"), "arch");
  set("X_OS_" + app().config.vars.lookup("OS_NAME"), "os");
  EXPECT_EQ(varAllParts("X", "cpp", "arm"), "lang arch plain os");
  set("CMD_LINK_STATIC_LIB", "ar rcs");
  set("CMD_LINK_EXE", "cc -o");
  EXPECT_EQ(binTypeVar("CMD_LINK", "cpp", "arm", BinType::StLib, ""), "ar rcs");
  EXPECT_EQ(binTypeVar("CMD_LINK", "cpp", "arm", BinType::Exe, ""), "cc -o");
  EXPECT_EQ(binTypeVar("CMD_LINK", "cpp", "arm", BinType::ShLib, "dflt"), "dflt")
      << "no variable for the type";
}

TEST_F(Arch, DefaultListAndNames) {
  proj().projBinType = BinType::Exe;
  ASSERT_TRUE(init());
  EXPECT_THAT(log_, HasSubstr("~~ | Using arch list default '_'"));
  EXPECT_THAT(proj().archNames, ElementsAre("_"));
  EXPECT_EQ(archBinName(proj(), "app", "_"), "app") << "the main architecture uses the plain name";
  EXPECT_EQ(proj().objExtDot, ".o");
  EXPECT_EQ(proj().depExtDot, ".dep");

  FreshState fresh;  // a new run
  set("LS_ARCH", " x64 |arm\n");
  set("S_OBJ_EXTENSION", "obj");
  app().project.projBinType = BinType::Exe;
  ASSERT_TRUE(init()) << log_;
  EXPECT_THAT(proj().archNames, ElementsAre("x64", "arm"));
  EXPECT_EQ(proj().mainArch, "x64");
  EXPECT_EQ(archBinName(proj(), "app", "x64"), "app");
  EXPECT_EQ(archBinName(proj(), "app", "arm"), "app-arm");
  EXPECT_EQ(proj().objExtDot, ".obj");
  EXPECT_EQ(objectPathOf(proj(), "/b/obj_arm", "src/a.c"), "/b/obj_arm/a.c.obj");
}

TEST_F(Arch, BinaryTypePerArchitecture) {
  struct Case {
    const char* what;
    const char* mainType;
    const char* otherType;
    bool ok;
    const char* message;
  };
  for (const Case& c :
       {Case{"a shared library beside the executable", "", "shlib", true, ""},
        Case{"the main one must agree", "shlib", "", false,
             "For main arch 'x64', defined PROJ_BIN_TYPE_ARCH_x64='shlib' differ from "
             "PROJ_BIN_TYPE='exe'"},
        Case{"lib is stlib", "LIB", "", false, "differ from PROJ_BIN_TYPE='exe'"},
        Case{"unknown", "", "dll", false, "Unknown PROJ_BIN_TYPE_ARCH_arm 'dll'"}}) {
    FreshState fresh;
    set("LS_ARCH", "x64 arm");
    set("PROJ_BIN_TYPE_ARCH_x64", c.mainType);
    set("PROJ_BIN_TYPE_ARCH_arm", c.otherType);
    proj().projBinType = BinType::Exe;
    EXPECT_EQ(init(), c.ok) << c.what << log_;
    EXPECT_THAT(log_, HasSubstr(c.message)) << c.what;
    if (c.ok) {
      EXPECT_EQ(proj().archs[1].binType, BinType::ShLib);
    }
  }
}

TEST_F(Arch, MainSourcesPerArchitecture) {
  proj().projBinType = BinType::StLib;
  proj().srcMain = {"src/a.c", "src/main.c", "arm/neon.c", "x86/sse.c"};
  set("LS_ARCH", "x86 arm");
  set("WP_SRC_MAIN_NOT_ARCH_x86", "arm");
  set("WP_SRC_MAIN_YES_ARCH_arm", "src|arm");
  set("WP_SRC_NOT_BIN_LIB", "main.c");
  ASSERT_TRUE(init());
  EXPECT_THAT(proj().archs[0].srcMain, ElementsAre("src/a.c", "x86/sse.c"));
  EXPECT_THAT(proj().archs[1].srcMain, ElementsAre("src/a.c", "arm/neon.c"));
  set("WP_SRC_MAIN_NOT_ARCH_x86", "");
  set("WP_SRC_NOT_BIN_LIB", "");
  ASSERT_TRUE(init());
  EXPECT_EQ(proj().archs[0].srcMain, proj().srcMain)
      << "without patterns of its own an architecture takes every main source";
}

TEST_F(Arch, RescanMayNotChangeTheList) {
  proj().projBinType = BinType::Exe;
  set("LS_ARCH", "x64");
  proj().scanRecCount = 1;
  ASSERT_TRUE(init());
  proj().scanRecCount = 2;
  ASSERT_TRUE(init()) << "the same list again";
  set("LS_ARCH", "x64 arm");
  EXPECT_FALSE(init());
  EXPECT_THAT(log_, HasSubstr("not supported: changed arch list from 'x64' to 'x64 arm'"));
}
