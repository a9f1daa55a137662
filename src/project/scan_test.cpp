/*
 * Tests scanProject, selectProjectFiles and detectSubProjects on temporary trees built with the
 * fixture's file, dir and link helpers. The Scan fixture captures each scan's output into log_ for
 * failure messages, and scanned asks whether a key reached scanAll. The tests cover what a scan
 * leaves out (links and WP_SCAN_NOT), added directories and their errors, odd names, and
 * unreadable directories and link loops. They also cover sub-project detection as a table,
 * selection of files by kind, and include directories by default and as roots.
 */
#include "project/scan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "project/source_select.h"
#include "project/sub_projects.h"
#include "project_fixture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

class Scan : public ProjectTest {
 protected:
  bool scan() {
    FdCapture err;
    const bool ok = scanProject(app().project);
    log_ = err.text();
    return ok;
  }
  // Keys are relative to the project directory, e.g. "src/a.c"; files of an added directory keep
  // the relative path it was given.
  bool scanned(const std::string& key) { return proj().scanAll.count(key) > 0; }
  std::string log_;
};

// The keys in the map's iteration order, so ElementsAre checks that order as well.
StrVec keys(const ScanMap& m) {
  StrVec out;
  for (const auto& e : m) out.push_back(e.first);
  return out;
}

}  // namespace

TEST_F(Scan, RegularFilesOnlyAndScanNotKeepsDirectoriesOut) {
  file("src/a.c");
  file(".git/objects/x");
  file("docs/.git/y");
  file("_build/old.o");
  link("src/a.c", "link.c");
  // A dangling link is left out just like a link to a file.
  link("missing", "dangling");
  ASSERT_TRUE(scan()) << log_;
  // With WP_SCAN_NOT unset, .git and _build are scanned like any directory; only the links are
  // missing.
  EXPECT_THAT(keys(proj().scanAll), ElementsAre(".git/objects/x", "docs/.git/y", "src/a.c"))
      << "links and what WP_SCAN_NOT names are left out";
  set("WP_SCAN_NOT", "_build|.git");
  ASSERT_TRUE(scan());
  EXPECT_THAT(keys(proj().scanAll), ElementsAre("src/a.c"))
      << "a directory named anywhere by WP_SCAN_NOT is left out with all below it";
  // scanRecCount counts every call on this project, so two scans give 2.
  EXPECT_EQ(proj().scanRecCount, 2);
}

TEST_F(Scan, AddedDirectoriesAndTheirErrors) {
  file("src/a.c");
  // The added directory lies beside the project, outside its tree, and is removed at the end of
  // the test.
  file("../" + name() + "-ext/lib/e.c");
  set("WP_SCAN_DIR_ADD", "../" + name() + "-ext/lib");
  ASSERT_TRUE(scan()) << log_;
  EXPECT_TRUE(scanned("../" + name() + "-ext/lib/e.c"));
  // A pattern whose last component has no wildcard yields a path that is not
  // checked: listing it is a scan error.
  set("WP_SCAN_DIR_ADD", "../" + name() + "-e*/nothing");
  EXPECT_FALSE(scan());
  EXPECT_THAT(log_, HasSubstr("| Scan error messages (1) ls-fs-WP wrong path : ../"));
  EXPECT_THAT(log_, HasSubstr("!! "));
  EXPECT_THAT(log_, HasSubstr("| Scan error\n"));
  EXPECT_THAT(log_, HasSubstr("| scan rec 2\n")) << "the second scan of this project";
  removeTree("../" + name() + "-ext");
}

TEST_F(Scan, NamesWithBlanksQuotesNewlinesAndOddBytes) {
  // A blank, quotes, a line end, bytes that are not UTF-8, and a leading dash: the scan takes all
  // five, and only selection refuses the one with the line end.
  for (const char* n : {"a b.c", "q'uo\"te.c", "new\nline.c", "\xff\xfe.c", "-dash.c"})
    file(std::string("src/") + n);
  ASSERT_TRUE(scan()) << log_;
  EXPECT_EQ(proj().scanAll.size(), 5u);
  set("WP_SRC_MAIN_YES", "*.c");
  EXPECT_FALSE(selectProjectFiles(app().project)) << "a name with a line end cannot be a list item";
  ::unlink("src/new\nline.c");
  ASSERT_TRUE(scan()) << log_;
  ASSERT_TRUE(selectProjectFiles(app().project));
  // Once the line-end name is gone, the four remaining names are all main sources.
  EXPECT_EQ(proj().srcMain.size(), 4u);
}

TEST_F(Scan, UnreadableDirectoryAndLinkLoopEndCleanly) {
  file("src/a.c");
  dir("closed");
  file("closed/secret.c");
  ::chmod("closed", 0);
  link("..", "src/up");
  ASSERT_TRUE(scan()) << log_;
  EXPECT_TRUE(scanned("src/a.c"));
  ::chmod("closed", 0755);
}

TEST(SubProjects, Table) {
  struct Case {
    const char* what;
    StrVec files;
    const char* projDirNot;
    bool ok;
    StrVec want;  // name=dir
  };
  // "the project's own file is none": the root tarn.conf is the project itself, while
  // a/b/tarn.exe.conf matches tarn.*.conf and names sub-project b after its directory. "a name
  // used twice" fails but keeps a/util/, the first one.
  const Case cases[] = {
      {"only the outermost",
       {"lib/tarn.conf", "lib/sub/tarn.conf", "lib/a.c"},
       "",
       true,
       {"lib=lib/"}},
      {"lib and libx are two",
       {"lib/tarn.conf", "libx/kilnworks.conf"},
       "",
       true,
       {"lib=lib/", "libx=libx/"}},
      {"the project's own file is none", {"tarn.conf", "a/b/tarn.exe.conf"}, "", true, {"b=a/b/"}},
      {"the interior test ignores case",
       {"Lib/tarn.conf", "lib/sub/tarn.conf"},
       "",
       true,
       {"Lib=Lib/"}},
      {"WP_PROJ_DIR_NOT", {"test/fix/tarn.conf", "app/tarn.conf"}, "test", true, {"app=app/"}},
      {"a name used twice", {"a/util/tarn.conf", "b/util/tarn.conf"}, "", false, {"util=a/util/"}},
  };
  for (const Case& c : cases) {
    // Each case starts from clean configuration and project state, and feeds scanAll directly
    // instead of scanning.
    FreshState fresh;
    app().config.vars.set("PROJ_NAME", "top");
    app().config.vars.set("WP_PROJ_DIR_YES", "tarn.conf|tarn.*.conf|kilnworks.conf");
    app().config.vars.set("WP_PROJ_DIR_NOT", c.projDirNot);
    for (const Str& f : c.files) app().project.scanAll[f] = FileInfo{};
    FdCapture err;
    EXPECT_EQ(detectSubProjects(app().project), c.ok) << c.what;
    StrVec got;
    for (const auto& [n, d] : app().project.subProjects) got.push_back(n + "=" + d);
    EXPECT_EQ(got, c.want) << c.what;
    // In the duplicate case the message names b/util/ as the clashing directory and a/util/ as the
    // one already recorded.
    if (!c.ok) {
      EXPECT_THAT(err.text(),
                  HasSubstr("Same SubProj 'util' in SubDir 'b/util/' and in SubDir 'a/util/'"));
    }
  }
}

TEST(SubProjects, DetectingAgainStartsAfresh) {
  FreshState fresh;
  app().config.vars.set("PROJ_NAME", "top");
  app().config.vars.set("WP_PROJ_DIR_YES", "tarn.conf");
  app().project.scanAll["lib/tarn.conf"] = FileInfo{};
  ASSERT_TRUE(detectSubProjects(app().project));
  // projectNames joins the project name and the sub-project names with '|'.
  EXPECT_EQ(app().project.projectNames, "top|lib");
  app().project.scanAll.clear();
  app().project.scanAll["app/tarn.conf"] = FileInfo{};
  // After scanAll is replaced, detection yields app alone; lib from the first run is gone.
  ASSERT_TRUE(detectSubProjects(app().project));
  EXPECT_EQ(app().project.projectNames, "top|app") << "a re-scan forgets what is gone";
}

TEST_F(Scan, SelectionByKind) {
  set("WP_PROJ_DIR_YES", "tarn.conf");
  set("WP_SRC_MAIN_YES", "*.c|*.cpp");
  set("WP_SRC_HDR_YES", "*.h");
  set("WP_SRC_HDR_PUB_YES", "inc");
  set("WP_SRC_DOC_PUB_YES", "*.md");
  set("WP_SRC_RES_YES", "*.png");
  set("WP_PUB_NOT", "private*");
  set("WP_BUILD_NOT", "attic");
  set("WP_BUILD_NOT_OS_" + app().config.vars.lookup("OS_NAME"), "win32");
  set("WP_IDE_NOT", "*.png");
  file("main.c");
  file("src/util.c");
  file("src/util.h");
  file("inc/api.h");
  file("inc/private_x.h");
  file("README.md");
  file("private_notes.md");
  file("res/logo.png");
  file("attic/old.c");
  file("win32/port.c");
  file("notes.txt");
  file("lib/tarn.conf");
  file("lib/l.c");
  ASSERT_TRUE(scan()) << log_;
  ASSERT_TRUE(selectProjectFiles(app().project));
  const ProjectState& p = proj();
  // attic/old.c is left out by WP_BUILD_NOT, win32/port.c by the OS-specific WP_BUILD_NOT, and
  // lib/l.c because it lies in sub-project lib.
  EXPECT_THAT(p.srcMain, ElementsAre("main.c", "src/util.c"));
  EXPECT_THAT(p.srcHdr, ElementsAre("inc/api.h", "inc/private_x.h", "src/util.h"));
  // inc/private_x.h is a header but not public, since WP_PUB_NOT matches private*.
  EXPECT_THAT(p.srcHdrPub, ElementsAre("inc/api.h"));
  // private_notes.md matches *.md but is dropped by WP_PUB_NOT.
  EXPECT_THAT(p.docPub, ElementsAre("README.md"));
  EXPECT_THAT(p.srcRes, ElementsAre("res/logo.png"));
  EXPECT_EQ(p.buildFiles.count("lib/l.c"), 0u) << "a sub-project's files are its own";
  EXPECT_EQ(p.buildFiles.count("attic/old.c") + p.buildFiles.count("win32/port.c"), 0u);
  EXPECT_THAT(p.ideFiles, ::testing::Contains("lib/l.c")) << "but an IDE sees the whole tree";
  EXPECT_THAT(p.ideFiles, ::testing::Not(::testing::Contains("res/logo.png")));
  EXPECT_EQ(p.buildAbs.count(root() + "/notes.txt"), 0u) << "not a source, header, doc or resource";
  EXPECT_EQ(p.buildAbs.count(root() + "/res/logo.png"), 1u);
  // main.c at the root gives "."; incDirs are the absolute forms with trailing slashes.
  EXPECT_THAT(p.srcDirs, ElementsAre(".", "inc", "src"));
  EXPECT_THAT(p.incDirs, ElementsAre(root() + "/", root() + "/inc/", root() + "/src/"));
  EXPECT_EQ(p.incFiles.count(root() + "/src/util.h"), 1u);

  set("N_BUILD_ON_SRC_ALL", "1");
  set("WP_SRC_HDR_PUB_YES", "");
  set("WP_SRC_DOC_PUB_YES", "");
  ASSERT_TRUE(selectProjectFiles(app().project));
  // With N_BUILD_ON_SRC_ALL at 1, buildAbs holds every own file, not only the selected kinds.
  EXPECT_EQ(p.buildAbs.count(root() + "/notes.txt"), 1u) << "every file of the project";
  EXPECT_THAT(p.srcHdrPub, ElementsAre("inc/api.h", "src/util.h"))
      << "without WP_SRC_HDR_PUB_YES every header not excluded is public";
  EXPECT_TRUE(p.docPub.empty()) << "without WP_SRC_DOC_PUB_YES there are no documents";
}

TEST_F(Scan, AddedIncludeDirectories) {
  set("WP_SRC_MAIN_YES", "*.c");
  file("a.c");
  file("../" + name() + "-inc/x.h");
  file("../" + name() + "-inc/sub/deeper.h");
  file("_build/gen/g.h");
  set("WP_SRC_INC_DIR_ADD", "../" + name() + "-inc|_build/gen");
  ASSERT_TRUE(scan());
  ASSERT_TRUE(selectProjectFiles(app().project));
  const ProjectState& p = proj();
  EXPECT_EQ(p.srcDirs.count("../" + name() + "-inc"), 1u);
  EXPECT_EQ(p.srcDirs.count("_build/gen"), 0u) << "a directory WP_SCAN_NOT names is not added";
  Str abs = root() + "/../" + name() + "-inc/x.h";
  pathNormalise(abs);
  EXPECT_EQ(p.incFiles.count(abs), 1u);
  EXPECT_EQ(p.incFiles.size(), 2u) << "a.c and x.h: only the files directly inside";
  EXPECT_GT(p.incNewest, 0);
  removeTree("../" + name() + "-inc");
}

TEST_F(Scan, IncludeDirectoryRoots) {
  set("WP_SRC_MAIN_YES", "*.c|*.cc");
  set("WP_SRC_HDR_YES", "*.h");
  file("db/db.cc");
  file("db/dbformat.h");
  file("port/win/stdint.h");
  file("linux/config.h");
  file("util/coding.cc");
  ASSERT_TRUE(scan()) << log_;
  ASSERT_TRUE(selectProjectFiles(app().project));
  const ProjectState& p = proj();
  // By default every directory holding a source or a header is an include directory, including
  // port/win and linux.
  EXPECT_THAT(p.srcDirs, ElementsAre("db", "linux", "port/win", "util")) << "by default";

  set("S_SRC_INC_DIRS", "roots");
  ASSERT_TRUE(selectProjectFiles(app().project));
  EXPECT_THAT(p.srcDirs, ElementsAre(".")) << "the project directory; no include/ here";
  EXPECT_THAT(p.incDirs, ElementsAre(root() + "/"));

  // Once include/ exists and the tree is rescanned it becomes a second root, and linux returns
  // only through WP_SRC_INC_DIR_ADD.
  file("include/kv/kv.h");
  set("WP_SRC_INC_DIR_ADD", "linux");
  ASSERT_TRUE(scan()) << log_;
  ASSERT_TRUE(selectProjectFiles(app().project));
  EXPECT_THAT(p.srcDirs, ElementsAre(".", "include", "linux")) << "and what is added";
  EXPECT_THAT(p.incDirs, ElementsAre(root() + "/", root() + "/include/", root() + "/linux/"));
  EXPECT_EQ(p.incFiles.count(root() + "/linux/config.h"), 1u);
}
