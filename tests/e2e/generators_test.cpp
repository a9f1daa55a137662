// Wrapper make files, written and then used through GNU make.
#include <gmock/gmock.h>
#include <sys/wait.h>

#include <cstdlib>

#include "fs/fs_change.h"
#include "fs/fs_query.h"
#include "harness.h"
#include "runtime/path_text.h"
#include "runtime/text_file.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

class Generators : public E2E {
 protected:
  void tree(const std::string& topConf = "") {
    project("", topConf,
            std::string(kMainConf) +
                "WP_PROJ_DIR_YES = 'tarn.conf'\nWP_SCAN_NOT = "
                "'_build|_deploy|home|*.out|.stdin'\nLS_ARCH = x64\n");
    write("a/tarn.conf", "");
    write("b/tarn.conf", "");
  }
  const std::map<std::string, std::string> gen = {{"KILNWORKS_EXE_GEN", KILNWORKS_EXE}};
  // Runs make ARGS in the root; its exit status, and its output in OUT.
  int make(const std::string& args, Str& out) {
    const std::string file = root() + "/make.out";
    const int status = std::system(
        ("cd '" + root() + "' && make --no-print-directory " + args + " > '" + file + "' 2>&1")
            .c_str());
    readTextFile(file, out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  Str file(const std::string& f) {
    Str t;
    readTextFile(root() + "/" + f, t);
    return t;
  }
};

}  // namespace

TEST_F(Generators, WrittenEverywhereOnceThenUsedByMake) {
  tree();
  RunResult r = run({"--gen-make"}, gen);
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* dir : {"", "a/", "b/"}) {
    EXPECT_THAT(file(std::string(dir) + "Makefile"),
                StartsWith("#!make -f\n# Generated with: " KILNWORKS_EXE " --gen-make\n"))
        << dir;
  }
  EXPECT_FALSE(exists(root() + "/brix.brix"));
  ASSERT_TRUE(touch(root() + "/a/Makefile", 1000LL * 1'000'000'000));
  r = run({"--gen-make"}, gen);
  EXPECT_EQ(mtimeOf(root() + "/a/Makefile"), 1000LL * 1'000'000'000) << "no file changed";

  Str out;
  EXPECT_EQ(make("", out), 0) << out;
  EXPECT_THAT(out, HasSubstr("| Now at Goal: all")) << "make runs kilnworks all";
  EXPECT_EQ(make("clean", out), 0) << out;
  EXPECT_THAT(out, HasSubstr("| Now at Goal: clean"));
  EXPECT_EQ(make("rebuild", out), 0) << out;
  EXPECT_THAT(out, HasSubstr("| Now at Goal: all"));
  // One goal after the other, though make may run two jobs at once.
  EXPECT_EQ(make("-j2 clean all", out), 0) << out;
  EXPECT_LT(out.find("| Now at Goal: clean"), out.find("| Now at Goal: all")) << out;
  EXPECT_LT(out.find("| Done |"), out.find("| Now at Goal: all")) << out;
  EXPECT_EQ(make("-C a distclean", out), 0) << out;
  EXPECT_THAT(out, HasSubstr("kilnworks | a | Done")) << "the sub-project is a top project now";
}

TEST_F(Generators, MakePassesTheExitStatusOn) {
  tree("STEP_A_ADAPT = 'false'\n");
  ASSERT_EQ(run({"--gen-all"}, gen).status, 0);
  EXPECT_THAT(file("brix.brix"), StartsWith("#!brix -f\n"));
  Str out;
  EXPECT_EQ(make("all", out), 2) << out;
  EXPECT_THAT(out, HasSubstr("| Failed Goal 'all'"));
}

TEST_F(Generators, ForeignMakefilesAreBackedUpOrKept) {
  tree();
  write("Makefile", "all:\n\techo by hand\n");
  RunResult r = run({"--gen-make"}, gen);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(file("Makefile"), "all:\n\techo by hand\n");
  EXPECT_THAT(r.err, HasSubstr("!_ kilnworks | " + pathBase(root()) +
                               " | Keeping foreign 'Makefile': no backup made"));
  tree("S_BACKUP_EXTENSION = bak\n");
  r = run({"--gen-make"}, gen);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(file("Makefile.bak"), "all:\n\techo by hand\n");
  EXPECT_THAT(file("Makefile"), StartsWith("#!make -f\n"));
  EXPECT_THAT(r.err, HasSubstr("| Backup 'Makefile' to 'Makefile.bak' ok"));
}
