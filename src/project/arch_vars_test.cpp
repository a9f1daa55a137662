/*
 * Tests splitArchVars and splitFlags. A ProjectTest fixture sets configuration variables and
 * project lists, then runs the whole per-architecture sequence: the architecture list, each
 * architecture, the deploy setup, and finally the split of each architecture. Each test reads the
 * first architecture's record (flags, objects, binary names, deploy items) and project-wide lists
 * such as pullShlibs and depLibNames. Failures are checked through the captured error log.
 */
#include "project/arch_vars.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "project/arch.h"
#include "project/project_state.h"
#include "project/work_dirs.h"
#include "project_fixture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Every test starts from an Exe project whose deploy subdirectories are "lib" and "inc/", and
// changes only what it needs.
class ArchVars : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    set("S_DEPLOY_SUBDIR_LIB", "lib");
    set("S_DEPLOY_SUBDIR_INC", "inc/");
    proj().projBinType = BinType::Exe;
  }
  // The split of every architecture, as the variable split runs it.
  bool split() {
    // Error output is captured for the whole sequence, so a failed assertion can print it and
    // tests can match the messages.
    FdCapture err;
    bool ok = initArchList(app().project);
    // Order matters: initArch reads the list that initArchList built, and initDeploy runs once
    // after all architectures and before any split. The first failure stops every later step.
    for (size_t i = 0; ok && i < proj().archs.size(); ++i)
      ok = initArch(app().project, static_cast<int64_t>(i));
    if (ok) initDeploy(app().project);
    for (size_t i = 0; ok && i < proj().archs.size(); ++i)
      ok = splitArchVars(app().project, static_cast<int64_t>(i));
    // The log is kept on success too, so a later test step still sees this run's messages.
    log_ = err.text();
    return ok;
  }
  // The tests assume a single architecture; LS_SKIP_DEPLOY_FOR_ARCH and the "-_" file suffixes
  // below show that its name is "_".
  const ArchRecord& rec() { return proj().archs.front(); }
  std::string log_;
};

}  // namespace

// Blanks, tabs and newlines only separate flags. "-x-y z" stays one flag because its inner '-'
// follows no blank. Empty text gives no flags, and a repeated flag is kept twice.
TEST(SplitFlags, Table) {
  struct Case {
    const char* in;
    StrVec out;
  };
  for (const Case& c :
       {Case{"-O2 -Wall", {"-O2", "-Wall"}},
        Case{"  -I /usr/include\n\t-DX=1  ", {"-I /usr/include", "-DX=1"}},
        Case{"-o out -x-y z", {"-o out", "-x-y z"}}, Case{"", {}}, Case{"-a -a", {"-a", "-a"}}}) {
    EXPECT_EQ(splitFlags(c.in), c.out) << c.in;
  }
}

TEST_F(ArchVars, SharedLibraryFlagsInOrder) {
  proj().projBinType = BinType::ShLib;
  set("PROJ_NAME", "core");
  proj().srcMain = {"src/a.c"};
  proj().incDirs = {root() + "/src/"};
  set("LS_NEED_LIBS", "b\na");
  set("LS_NEED_LIBS_STD", "m");
  set("LS_COMPILE_FLAGS", "-O2\n-g");
  set("LS_LINK_FLAGS", "-shared");
  ASSERT_TRUE(split()) << log_;
  const Str deploy = root() + "/_deploy/";
  // Compile flags come in this order: the export define built from PROJ_NAME, the project's
  // include directories, the library include directories sorted (a before b, though configured "b
  // a"), then LS_COMPILE_FLAGS split at newlines.
  EXPECT_THAT(rec().compileFlags,
              ElementsAre("-Dcore_EXPORTS", "-I" + root() + "/src/", "-I" + deploy + "a/inc/",
                          "-I" + deploy + "b/inc/", "-O2", "-g"));
  // Link flags come in this order: LS_LINK_FLAGS, the sorted -L directories, the -l libraries in
  // configured order, then the standard libraries.
  EXPECT_THAT(rec().linkFlags, ElementsAre("-shared", "-L" + deploy + "a/lib/",
                                           "-L" + deploy + "b/lib/", "-lb", "-la", "-lm"))
      << "library directories sorted, libraries in configuration order";
  // An object is named after its source's file name plus ".o", in obj__ under the project's build
  // directory.
  EXPECT_THAT(rec().objs, ElementsAre(root() + "/_build/" + name() + "/obj__/a.c.o"));
  EXPECT_EQ(rec().binFile, "libcore.so");
  // pullShlibs keeps the configured order (b, a), while depLibNames is sorted.
  EXPECT_THAT(proj().pullShlibs, ElementsAre(deploy + "b/lib/libb.so", deploy + "a/lib/liba.so"));
  EXPECT_THAT(proj().depLibNames, ElementsAre("a", "b"));
}

TEST_F(ArchVars, NoSourcesMeansNoBinary) {
  ASSERT_TRUE(split()) << log_;
  EXPECT_EQ(rec().binBase, "_phony_no_src");
  EXPECT_EQ(rec().binFile, "_phony_no_src");
  EXPECT_TRUE(rec().objs.empty());
}

// Objects are keyed by file name alone, so a/util.c and b/util.c both map to util.c.o, and the
// split fails naming both sources.
TEST_F(ArchVars, TwoSourcesOneObjectFail) {
  proj().srcMain = {"a/util.c", "b/util.c"};
  EXPECT_FALSE(split());
  EXPECT_THAT(log_, HasSubstr("Two sources map to one object '" + root() + "/_build/" + name() +
                              "/obj__/util.c.o': 'a/util.c' and 'b/util.c'"));
}

TEST_F(ArchVars, DeployItems) {
  proj().srcMain = {"main.c"};
  proj().srcHdrPub = {"inc/x.h"};
  proj().docPub = {"doc/guide.md"};
  ASSERT_TRUE(split()) << log_;
  // An Exe's binary file is its bare name, built inside obj__.
  EXPECT_THAT(rec().deployBin, ElementsAre(root() + "/_build/" + name() + "/obj__/" + name()));
  EXPECT_THAT(rec().deployInc, ElementsAre(root() + "/inc/x.h"));
  EXPECT_THAT(rec().deployDoc, ElementsAre(root() + "/doc/guide.md"));

  // A document x.h collides with the header x.h: deploy names are compared across headers and
  // documents by file name.
  proj().docPub = {"doc/x.h"};
  EXPECT_FALSE(split());
  EXPECT_THAT(log_, HasSubstr("Refusing to deploy duplicate file name 'x.h'"));

  set("LS_SKIP_DEPLOY_FOR_ARCH", "_");
  ASSERT_TRUE(split()) << "a skipped architecture deploys nothing, so nothing collides";
  EXPECT_FALSE(rec().deployEnabled);
  set("LS_SKIP_DEPLOY_FOR_ARCH", "_*");
  // "_*" is not matched as a pattern, so the architecture deploys again and the collision returns.
  ASSERT_FALSE(split()) << "names are compared exactly, not as patterns";
}

TEST_F(ArchVars, NeededLibrariesLinkTheirClosureInDependencyOrder) {
  proj().srcMain = {"main.c"};
  set("LS_NEED_LIBS", "kv\nzlib");
  set("LS_NEED_LIBS_STD", "m");
  // What the libraries of the tree published when they saved their lists.
  file("_deploy/kv/LS_NEED_LIBS-_", "base\n");
  // Each needed library's lists are read from _deploy/<name>/LS_NEED_LIBS-<architecture> and
  // LS_NEED_LIBS_STD-<architecture>.
  file("_deploy/kv/LS_NEED_LIBS_STD-_", "pthread\n");
  // base names the project itself and zlib, which the project also names; the closure below drops
  // the first and lists the second once.
  file("_deploy/base/LS_NEED_LIBS-_", "zlib\n" + name() + "\n");
  file("_deploy/base/LS_NEED_LIBS_STD-_", "m\n");
  ASSERT_TRUE(split()) << log_;
  const Str lib = root() + "/_deploy/";
  EXPECT_THAT(rec().linkFlags, ElementsAre("-L" + lib + "kv/lib/", "-L" + lib + "zlib/lib/", "-lkv",
                                           "-lzlib", "-lm"))
      << "without N_NEED_LIBS_CLOSURE only what the project names";

  set("N_NEED_LIBS_CLOSURE", "1");
  proj().depLibNames.clear();
  ASSERT_TRUE(split()) << log_;
  // kv comes before base, which it needs, and base comes before zlib.
  EXPECT_THAT(rec().needLibs, ElementsAre("kv", "base", "zlib"))
      << "each before what it needs; the project itself never";
  EXPECT_THAT(rec().ownNeedLibs, ElementsAre("kv", "zlib"));
  // The -l flags follow needLibs; the standard libraries follow them: m first, then kv's pthread.
  // base's m is not repeated.
  EXPECT_THAT(rec().linkFlags, ElementsAre("-L" + lib + "base/lib/", "-L" + lib + "kv/lib/",
                                           "-L" + lib + "zlib/lib/", "-lkv", "-lbase", "-lzlib",
                                           "-lm", "-lpthread"));
  EXPECT_THAT(rec().libIncDirs, ElementsAre(lib + "base/inc/", lib + "kv/inc/", lib + "zlib/inc/"))
      << "a library's headers may include those of what it needs";
  EXPECT_THAT(proj().depLibNames, ElementsAre("base", "kv", "zlib")) << "built after all of them";
}

TEST_F(ArchVars, PublicFilesKeepTheirPathsBelowTheirRoots) {
  proj().srcMain = {"main.c"};
  proj().srcHdrPub = {"include/a/x.h", "include/b/x.h", "include/x.h"};
  proj().docPub = {"doc/x.h"};
  // Without roots, include/a/x.h and include/b/x.h share the file name x.h.
  EXPECT_FALSE(split()) << "by file name";
  set("WP_PUB_HDR_ROOT", "include");
  set("WP_PUB_DOC_ROOT", "doc|docs");
  // The doc root is given as alternatives separated by '|'.
  EXPECT_TRUE(split()) << "a/x.h, b/x.h and x.h differ; a document goes elsewhere\n" << log_;
  proj().srcHdrPub = {"include/a/x.h", "src/include/a/x.h"};
  // src/include/a/x.h also reduces to a/x.h, so the header root is found below the top directory
  // too.
  EXPECT_FALSE(split());
  EXPECT_THAT(log_, HasSubstr("Refusing to deploy duplicate file name 'a/x.h'"));
}

TEST_F(ArchVars, RunPathsOfTheLibraryDirectories) {
  proj().srcMain = {"main.c"};
  set("LS_NEED_LIBS", "b\na");
  ASSERT_TRUE(split()) << log_;
  // Run paths are made only when S_FLAG_LIB_RUN_DIR_PREFIX is set.
  EXPECT_TRUE(rec().linkRunDirs.empty()) << "only with S_FLAG_LIB_RUN_DIR_PREFIX";
  set("S_FLAG_LIB_RUN_DIR_PREFIX", "-Xlinker -rpath -Xlinker ");
  set("S_DEPLOY_DIR_BASE", root() + "/dep loy/");
  ASSERT_TRUE(split()) << log_;
  // Each entry is the prefix joined to one library directory. The blank in "dep loy" is escaped
  // with a backslash, so the directory stays one word.
  EXPECT_THAT(rec().linkRunDirs,
              ElementsAre("-Xlinker -rpath -Xlinker " + root() + "/dep\\ loy/a/lib/",
                          "-Xlinker -rpath -Xlinker " + root() + "/dep\\ loy/b/lib/"))
      << "one response-file word per directory, blanks and all";
}
