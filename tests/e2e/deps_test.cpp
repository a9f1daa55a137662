// Sub-project dependencies, the cache info and the rebuild decision, as a
// user meets them.
#include <gmock/gmock.h>

#include "fs/fs_change.h"
#include "fs/fs_query.h"
#include "harness.h"
#include "runtime/path_text.h"

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string kDepsMain =
    "S_BUILD_DIR_BASE = '${CONF_MAIN_DIR}/../_build/'\n"
    "S_DEPLOY_DIR_BASE = '${CONF_MAIN_DIR}/../_deploy/'\n"
    "WP_PROJ_DIR_YES = 'tarn.conf|tarn.*.conf'\n"
    "WP_SCAN_NOT = '_build|_deploy|home'\n"
    "WP_SRC_MAIN_YES = '*.c'\n"
    "LS_ARCH = x64\n" KW_NO_STEPS;

class Deps : public E2E {
 protected:
  void libraries() {
    project("", "", kDepsMain);
    write("app/tarn.exe.conf", "LS_NEED_LIBS = core\n");
    write("app/src/main.c", "");
    write("core/tarn.lib.conf", "");
    write("core/src/core.c", "");
    write("util/tarn.lib.conf", "");
    write("tool/tarn.exe.conf", "LS_NEED_LIBS = 'core util'\n");
    // A project file written in the clock tick a run starts in may have
    // changed after it was read: the sub-project is rightly prepared again.
    settleFiles();
  }
  std::string top() { return pathBase(root()); }
};

}  // namespace

TEST_F(Deps, SiblingLibrariesOrderTheirUsers) {
  libraries();
  const RunResult r = run({"-D", "D"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("| // ---- print deps ----\n"));
  EXPECT_THAT(r.err, ContainsRegex("\\| deps SNS \\| \\([0-9]\\) app : core\n"));
  EXPECT_THAT(r.err, ContainsRegex("\\| deps SNS \\| \\([0-9]\\) tool : core util\n"));
  EXPECT_THAT(r.err,
              ContainsRegex("\\| deps SNS \\| \\([0-9]\\) " + top() + " : app core tool util\n"));
  EXPECT_THAT(r.err, Not(HasSubstr("Now at Goal"))) << "-D D stops after saving";
}

TEST_F(Deps, NameInsideANestedSubProject) {
  project("", "", kDepsMain);
  write("app/tarn.exe.conf", "LS_NEED_LIBS = core\n");
  write("libs/tarn.conf", "");
  write("libs/core/tarn.lib.conf", "");
  const RunResult r = run({"-D", "D"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("| deps PP1 | (1) core : libs\n"));
  EXPECT_THAT(r.err, HasSubstr("| deps SNS | (1) app : libs\n"))
      << "app waits for the sub-project that holds core";
}

TEST_F(Deps, CircularDependenciesFail) {
  project("", "", kDepsMain);
  write("a/tarn.lib.conf", "LS_NEED_LIBS = b\n");
  write("b/tarn.lib.conf", "LS_NEED_LIBS = a\n");
  const RunResult r = run({"--exit"});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("!! kilnworks | " + top() + " | " + top() +
                               " | Circular dependencies: a b\n"));
  EXPECT_THAT(r.err, HasSubstr("| deps remix\n"));
  EXPECT_THAT(r.err, HasSubstr("| init deps steps\n"));
}

TEST_F(Deps, ATopNamedLikeItsSubProjectIsNoCycle) {
  // A checkout named core holding the library core and the program app:
  // two projects of one name would share one node and one build directory.
  project("core", "", kDepsMain);
  write("core/app/tarn.exe.conf", "LS_NEED_LIBS = core\n");
  write("core/core/tarn.lib.conf", "");
  for (int i = 0; i < 2; ++i) {
    const RunResult r = run({"--exit"}, {}, root() + "/core");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_THAT(r.err, HasSubstr("| Same name 'core' for this project in '" + root() +
                                 "/core' and its sub-project in SubDir 'core/'\n"))
        << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr("Circular"))) << r.err;
  }
}

TEST_F(Deps, SubProjectsArePreparedOnce) {
  libraries();
  RunResult r = run({"--exit", "-D", "j"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* sub : {"app", "core", "tool", "util"}) {
    EXPECT_THAT(r.err, HasSubstr("| Job " + std::string(sub) + " :: cmd > "));
    EXPECT_TRUE(exists(root() + "/_build/" + sub + "/LS_ARCH")) << sub;
  }
  EXPECT_THAT(r.err, HasSubstr("| Job app :: cmd > " KILNWORKS_EXE " -C app/ --exit -q <"))
      << "started by the program's own path";
  r = run({"--exit", "-D", "j"});
  EXPECT_THAT(r.err, Not(HasSubstr(":: cmd >"))) << "every sub-project has its state";
  removeTree(root() + "/_build");
  r = run({"--exit", "-D", "j", "-."});
  EXPECT_THAT(r.err, Not(HasSubstr(":: cmd >"))) << "-. starts nothing";
}

TEST_F(Deps, WhyTheCacheMisses) {
  project("p", "", kDepsMain);
  write("p/src/a.c", "");
  RunResult r = run({"--exit", "-D", "o"}, {}, root() + "/p");
  EXPECT_THAT(r.err, HasSubstr("| Why Cache Miss: Cache Empty\n"));
  EXPECT_THAT(r.err, HasSubstr("| Why Cache Miss: Cache Changed\n"));
  r = run({"--exit", "-D", "o", "-D", "C"}, {}, root() + "/p");
  EXPECT_THAT(r.err, Not(HasSubstr("Cache Empty")));
  EXPECT_THAT(r.err, Not(HasSubstr("Cache Changed")));
  EXPECT_THAT(r.err, HasSubstr("| Why Cache Miss: >> No ref time <<\n"));
  EXPECT_THAT(r.err, HasSubstr("| Ref  time: "));
  EXPECT_THAT(r.err, HasSubstr("| Libs time: "));

  const std::string success = root() + "/_build/p/touch/STEP_SUCCESS";
  ASSERT_TRUE(touch(success, 4'000'000'000LL * 1'000'000'000));  // after everything else
  write("_build/p/TXT_OUTPUTS", "kilnworks outputs 1\n");        // a success that made nothing
  r = run({"--exit", "-D", "o"}, {}, root() + "/p");
  EXPECT_THAT(r.err, Not(HasSubstr("Why Cache Miss"))) << r.err;
  ASSERT_TRUE(touch(success, 1'000'000'000LL * 1'000'000'000));
  ASSERT_TRUE(touch(root() + "/p/src/a.c", 2'000'000'000LL * 1'000'000'000));
  r = run({"--exit", "-D", "o"}, {}, root() + "/p");
  EXPECT_THAT(r.err, HasSubstr("| Why Cache Miss: >> Newer source file << src/a.c\n"));
}

TEST_F(Deps, AHitKeepsTheSuccessAMissRemovesIt) {
  project("p", "", kDepsMain);
  write("p/src/a.c", "");
  run({"--exit"}, {}, root() + "/p");
  const std::string success = root() + "/_build/p/touch/STEP_SUCCESS";
  ASSERT_TRUE(touch(success, 4'000'000'000LL * 1'000'000'000));
  write("_build/p/TXT_OUTPUTS", "kilnworks outputs 1\n");
  RunResult r = run({"-D", "C"}, {}, root() + "/p");
  EXPECT_THAT(r.err, HasSubstr("| * p -- Cache Hit!\n"));
  EXPECT_TRUE(exists(success));
  write("p/src/b.c", "");
  r = run({"-D", "C", "no-such-goal"}, {}, root() + "/p");
  EXPECT_THAT(r.err, HasSubstr("| * p -- Cache Miss: Cache Changed\n"));
  EXPECT_FALSE(exists(success)) << "no goal may see the earlier success";
}
