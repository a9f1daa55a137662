#include "deps/dep_exchange.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "deps/dep_maps.h"
#include "fs/fs_query.h"
#include "project_fixture.h"
#include "runtime/list.h"

using ::testing::HasSubstr;

namespace {

class Exchange : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    set("PROJ_NAME", "P");
  }
  void subs(const Str& names) {
    proj().subProjectNames = names;
    proj().projectNames = "P|" + names;
    size_t pos = 0;
    Str n;
    while (nextItem(names, pos, n, "|")) proj().subProjects[n] = n + "/";
  }
  DepsState& d() { return depsState(); }
};

}  // namespace

TEST_F(Exchange, LineSyntax) {
  subs("A|B");
  struct Case {
    const char* line;
    const char* nnn;  // NNN afterwards (printed)
  };
  for (const Case& c : {
           Case{"A : B E", "A : B E\n"},
           Case{"  A:B  ", "A : B\n"},
           Case{"P deps g NNN | A : B", "A : B\n"},
           Case{"A : B // later", "A : B\n"},
           Case{"A : B # later", "A : B\n"},
           Case{"A : B#x", "A : B#x\n"},
           Case{"A/x : B", ""},
           Case{"A : ../B", ""},
           Case{"A :", ""},
           Case{": B", ""},
           Case{"A B", ""},
           Case{"// A : B", ""},
           Case{"# A : B", ""},
           Case{"Z : B", ""},
       }) {
    d().needs.clear();
    EXPECT_TRUE(depsImport(app().project, c.line, 'u', {})) << c.line;
    EXPECT_EQ(printDeps(d().needs), c.nnn) << c.line;
  }
}

TEST_F(Exchange, ASiblingLibraryOrdersItsUser) {
  subs("app|core");
  // app's own exchange file: app needs the library of its sibling core.
  EXPECT_TRUE(depsImport(app().project, "app : core\ncore : \n", 'i', "app"));
  EXPECT_EQ(printDeps(d().needs), "app : core\n");
  EXPECT_TRUE(d().providerOf.empty()) << "app does not live inside core";
  EXPECT_TRUE(depsGen(app().project) && depsRemix(app().project));
  EXPECT_EQ(printDeps(d().schedule), "P : app core\napp : core\n");
}

TEST_F(Exchange, ANameInsideAPhonySubProject) {
  subs("app|libs");
  // libs (phony) holds core; its file says so, and app needs core.
  EXPECT_TRUE(depsImport(app().project, "core : libs\nlibs : core\n", 'i', "libs"));
  EXPECT_TRUE(depsImport(app().project, "app : core\n", 'i', "app"));
  EXPECT_EQ(printDeps(d().providerOf), "core : libs\n");
  EXPECT_EQ(printDeps(d().parentOf), "core : P\n");
  EXPECT_TRUE(depsGen(app().project) && depsRemix(app().project));
  EXPECT_EQ(printDeps(d().schedule), "P : app libs\napp : libs\n")
      << "app waits for the sub-project that holds core";
}

TEST_F(Exchange, WantedOrderAndItsCycle) {
  subs("A|B|E");
  set("TXT_WANT_DEP_ORDER", "\n  A : B E\n  B : A\n");
  FdCapture err;
  EXPECT_TRUE(depsCatch(app().project));
  EXPECT_EQ(printDeps(d().needs), "A : B E\nB : A\n");
  EXPECT_TRUE(depsGen(app().project));
  EXPECT_FALSE(depsRemix(app().project));
  EXPECT_THAT(err.text(), HasSubstr("P | Circular dependencies: A B"));
}

TEST_F(Exchange, ExportIsSortedOnceAndKeepsItsTime) {
  subs("A");
  d().needs["P"] = {"A", "x"};
  d().projectNeeds["P"] = {"A"};
  d().parentOf["A"] = "P";
  ASSERT_TRUE(depsExport(app().project));
  const Str path = proj().paths.buildDir + "/TXT_DEPS_LIBS";
  Str text;
  readTextFile(path, text);
  EXPECT_EQ(text, "A : P\nP : A\nP : A x\n");
  age(path, 1000);
  ASSERT_TRUE(depsExport(app().project));
  EXPECT_EQ(mtimeOf(path), 1000LL * 1'000'000'000);
}

TEST_F(Exchange, DamagedFilesAreReadAsFarAsTheyMakeSense) {
  subs("A|B|C");
  file("_build/A/TXT_DEPS_LIBS", "A : B\r\n\xff\xfe : \x01\nA : x\n");
  file("_build/B/TXT_DEPS_LIBS", std::string(1 << 20, '\n') + "B : c\n");
  // A NUL byte is never written: the file is torn or foreign, and none of it counts.
  constexpr char kTorn[] = "C : x\0garbage : B\n";
  file("_build/C/TXT_DEPS_LIBS", std::string(kTorn, sizeof kTorn - 1));
  FdCapture err;
  EXPECT_TRUE(depsCatch(app().project));
  EXPECT_EQ(printDeps(d().needs), "A : B x\nB : c\n");
  EXPECT_THAT(err.text(),
              HasSubstr("| Ignoring state file '" + root() +
                        "/_build/C/TXT_DEPS_LIBS' (holds a NUL byte): it is made anew\n"));
}

TEST_F(Exchange, OneNameForTwoProjectsIsRefusedNotTakenForACycle) {
  struct Case {
    const char* what;
    const char* subs;
    const char* from;  // a sub-project's exchange text, or nullptr
    const char* text;
    std::string message;
  };
  const Case cases[] = {
      {"a sub-project named like this project", "app|P", nullptr, "",
       "| Same name 'P' for this project in '" + root() + "' and its sub-project in SubDir 'P/'\n"},
      {"a project inside a sub-project named like this one", "app|libs", "libs", "P : libs\n",
       "| Same name 'P' for this project in '" + root() +
           "' and a project inside SubProj 'libs'\n"},
      {"a project inside a sub-project named like another", "app|libs", "libs", "app : libs\n",
       "| Same name 'app' for the sub-project in SubDir 'app/' and a project inside SubProj "
       "'libs'\n"},
  };
  for (const Case& c : cases) {
    d() = DepsState{};
    proj().subProjects.clear();
    subs(c.subs);
    set("PROJ_DIR", root());
    FdCapture err;
    bool ok = c.from == nullptr || depsImport(app().project, c.text, 'i', c.from);
    ok = depsGen(app().project) && ok;
    depsRemix(app().project);
    const std::string log = err.text();
    EXPECT_FALSE(ok) << c.what;
    EXPECT_NE(log.find(c.message), std::string::npos) << c.what << "\n" << log;
    EXPECT_EQ(log.find("Circular"), std::string::npos) << c.what;
  }
}
