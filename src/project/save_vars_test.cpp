/*
 * Tests saveVars end to end on a small temporary project. Each test scans, splits the variables
 * and saves, then reads the files back from the build directory. The fixture sets up one C source,
 * one public header and the need library core, so the single architecture is "_" and every file
 * can be compared whole. The tests cover the exact content of each file, a repeated save that
 * changes no modification time, merged sub-project IDE lists, inspection copies, and a library's
 * published needs.
 */
#include "project/save_vars.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fs/fs_query.h"
#include "patterns/fs_listing.h"
#include "project/scan.h"
#include "project/var_split.h"
#include "project_fixture.h"

using ::testing::HasSubstr;

namespace {

class SaveVars : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    set("WP_SRC_MAIN_YES", "*.c");
    set("WP_SRC_HDR_YES", "*.h");
    set("WP_SRC_HDR_PUB_YES", "inc");
    set("S_DEPLOY_SUBDIR_INC", "inc");
    set("S_DEPLOY_SUBDIR_LIB", "lib");
    set("LS_COMPILE_FLAGS", "-O2");
    set("LS_NEED_LIBS", "core");
    set("PROJ_BIN_TYPE", "exe");
    proj().projBinType = BinType::Exe;
    file("src/main.c");
    file("inc/app.h");
  }
  bool scanSplitSave() {
    // Whatever the three steps print is captured into log_, so a failed assertion can show it.
    FdCapture err;
    const bool ok =
        scanProject(app().project) && splitVariables(app().project) && saveVars(app().project);
    log_ = err.text();
    return ok;
  }
  // readTextFile's result is ignored, so a missing file shows up as a content mismatch.
  Str content(const std::string& name) {
    Str t;
    readTextFile(proj().paths.buildDir + "/" + name, t);
    return t;
  }
  std::string log_;
};

}  // namespace

TEST_F(SaveVars, EveryListFileUnderItsName) {
  ASSERT_TRUE(scanSplitSave()) << log_;
  const Str r = root(), b = proj().paths.buildDir, d = root() + "/_deploy/core";
  EXPECT_EQ(content("ARCH_BIN_TYPE-_"), "exe\n");
  EXPECT_EQ(content("LS_ARCH"), "_\n");
  EXPECT_EQ(content("LS_OBJ-_"), b + "/obj__/main.c.o\n");
  // The project's include directories in sorted order, then the include directory deployed for
  // core under _deploy.
  EXPECT_EQ(content("LS_DIRS_WITH_SRC-_"), r + "/inc/\n" + r + "/src/\n" + d + "/inc/\n");
  EXPECT_EQ(content("LS_DIRS_WITH_LIB-_"), d + "/lib/\n");
  EXPECT_EQ(content("LS_NEED_LIBS-_"), "core\n");
  EXPECT_EQ(content("LS_NEED_LIBS_HDR-_"), "\n") << "an empty list is one line feed";
  EXPECT_EQ(content("LS_NEED_LIBS_STD-_"), "\n");
  EXPECT_EQ(content("LS_COMPILE_FLAGS-_"),
            "-I" + r + "/inc/\n-I" + r + "/src/\n-I" + d + "/inc/\n-O2\n");
  EXPECT_EQ(content("LS_LINK_FLAGS-_"), "-L" + d + "/lib/\n-lcore\n");
  EXPECT_EQ(content("LS_LINK_FLAGS_ONLY_NOLIB-_"), "\n");
  EXPECT_EQ(content("LS_LINK_FLAGS_ONLY_LIB-_"), "-L" + d + "/lib/\n-lcore\n");
  // The deployed binary is the one built under obj__ and named after the project.
  EXPECT_EQ(content("LS_DEPLOY_BIN-_"), b + "/obj__/" + name() + "\n");
  EXPECT_EQ(content("LS_DEPLOY_INC-_"), r + "/inc/app.h\n");
  EXPECT_EQ(content("LS_DEPLOY_DOC-_"), "\n");
  EXPECT_EQ(content("LS_SRC_MAIN"), "src/main.c\n");
  EXPECT_EQ(content("LS_SRC_HDR"), "inc/app.h\n");
  EXPECT_EQ(content("LS_SRC_RES"), "\n");
  EXPECT_EQ(content("LS_IDE_FILES"), "inc/app.h\nsrc/main.c\n");
  EXPECT_EQ(content("LS_RESTORE_LINKS"), "\n");
  EXPECT_EQ(content("LS_IDE_INC_THIS"), r + "/inc/\n" + r + "/src/\n");
  EXPECT_EQ(content("LS_IDE_INC_LIBS"), d + "/inc/\n");
  EXPECT_EQ(content("LS_IDE_INC_ALL"), r + "/inc/\n" + r + "/src/\n" + d + "/inc/\n")
      << "own directories, then the deployed ones";
  EXPECT_EQ(content("LS_IDE_COMPILE_FLAGS"),
            "-I" + r + "/inc/\n-I" + r + "/src/\n-I" + d + "/inc/\n-O2\n");
  // PROJ_DEPLOY_DIR is empty here, and the four prefixes fall back to their defaults.
  EXPECT_EQ(content("TXT_VARS"), "\nPROJ_NAME=\"" + name() + "\"\nPROJ_DIR=\"" + r +
                                     "\"\nPROJ_BUILD_DIR=\"" + b + "\"\nPROJ_DEPLOY_DIR=\"\"\n\n" +
                                     "S_FLAG_SRC_DEFINE_PREFIX=\"-D\"\n"
                                     "S_FLAG_SRC_INC_DIR_PREFIX=\"-I\"\n"
                                     "S_FLAG_LIB_INC_DIR_PREFIX=\"-L\"\n"
                                     "S_FLAG_LIB_NAME_PREFIX=\"-l\"\n");
}

TEST_F(SaveVars, SecondSaveChangesNoTime) {
  ASSERT_TRUE(scanSplitSave()) << log_;
  ScanMap before;
  lsFs("", before, nullptr, proj().paths.buildDir, FileKind::File);
  // Every file is dated back to 1000 seconds. The loop after the second save checks that time in
  // nanoseconds, so any rewritten file fails.
  for (const auto& [path, info] : before) age(path, 1000);
  ASSERT_TRUE(scanSplitSave());
  ScanMap after;
  lsFs("", after, nullptr, proj().paths.buildDir, FileKind::File);
  ASSERT_EQ(after.size(), before.size());
  for (const auto& [path, info] : after)
    EXPECT_EQ(info.mtime, 1000ULL * 1'000'000'000) << path << " was rewritten";
  // A new source changes only the object list: LS_OBJ-_ gets a newer time while LS_NEED_LIBS-_
  // keeps the old one.
  file("src/more.c");
  ASSERT_TRUE(scanSplitSave());
  EXPECT_GT(mtimeOf(proj().paths.buildDir + "/LS_OBJ-_"), 1000LL * 1'000'000'000);
  EXPECT_EQ(mtimeOf(proj().paths.buildDir + "/LS_NEED_LIBS-_"), 1000LL * 1'000'000'000);
}

TEST_F(SaveVars, SubProjectsIdeListsAreMerged) {
  set("WP_PROJ_DIR_YES", "tarn.conf");
  file("lib/tarn.conf");
  // The sub-project lib, detected by its tarn.conf, gets faked saved lists in its build directory.
  file("_build/lib/LS_IDE_INC_THIS", "/x/lib/inc/\n");
  file("_build/lib/LS_IDE_INC_LIBS", "/std/include\n");
  set("LS_IDE_INC_DIRS_STD", "/std/include");
  ASSERT_TRUE(scanSplitSave()) << log_;
  EXPECT_THAT(content("LS_IDE_INC_THIS"), HasSubstr("/x/lib/inc/\n"));
  // /std/include is both a standard directory and in the sub-project's library list, yet it
  // appears once, at the end.
  EXPECT_THAT(content("LS_IDE_INC_ALL"), ::testing::EndsWith("/inc/\n/std/include\n"))
      << "standard directories come last";
}

TEST_F(SaveVars, InternalDataCopies) {
  // A ._idata_ directory alone turns the copies on, without any debug letter.
  dir("._idata_");
  ASSERT_TRUE(scanSplitSave()) << log_;
  const Str copy =
      root() + "/._idata_/._idata_-OS-" + app().config.vars.lookup("OS_NAME") + "/LS_ARCH._idata_";
  Str text;
  EXPECT_TRUE(readTextFile(copy, text));
  EXPECT_EQ(text, "_\n");
}

TEST_F(SaveVars, ALibraryPublishesWhatItNeedsInItsDeployDirectory) {
  set("PROJ_BIN_TYPE", "lib");
  proj().projBinType = BinType::StLib;
  set("LS_NEED_LIBS_STD", "m");
  // The deploy directory must exist before publishNeeds writes into it.
  proj().paths.deployDir = root() + "/_deploy/" + name();
  makeDirs(proj().paths.deployDir);
  ASSERT_TRUE(scanSplitSave()) << log_;
  EXPECT_FALSE(exists(proj().paths.deployDir + "/LS_NEED_LIBS-_"))
      << "only with N_NEED_LIBS_CLOSURE";
  set("N_NEED_LIBS_CLOSURE", "1");
  ASSERT_TRUE(scanSplitSave()) << log_;
  Str text;
  EXPECT_TRUE(readTextFile(proj().paths.deployDir + "/LS_NEED_LIBS-_", text));
  EXPECT_EQ(text, "core\n");
  EXPECT_TRUE(readTextFile(proj().paths.deployDir + "/LS_NEED_LIBS_STD-_", text));
  EXPECT_EQ(text, "m\n");
}
