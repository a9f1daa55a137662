// Scanning, sub-projects and the saved lists, as a user meets them.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fs/fs_query.h"
#include "harness.h"
#include "patterns/fs_listing.h"
#include "runtime/path_text.h"
#include "runtime/text_file.h"

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string kProjectMain =
    "S_BUILD_DIR_BASE = '${CONF_MAIN_DIR}/../_build/'\n"
    "S_DEPLOY_DIR_BASE = '${CONF_MAIN_DIR}/../_deploy/'\n"
    "WP_PROJ_DIR_YES = 'tarn.conf|tarn.*.conf'\n"
    "WP_SCAN_NOT = '_build|_deploy|home'\n"
    "WP_SRC_MAIN_YES = '*.c'\n"
    "WP_SRC_HDR_YES = '*.h'\n"
    "S_DEPLOY_SUBDIR_LIB = lib\n" KW_NO_STEPS;

class Project : public E2E {
 protected:
  void tree() {
    project("", "", kProjectMain);
    write("app/tarn.exe.conf", "LS_NEED_LIBS = core\n");
    write("app/src/main.c", "int main(void) { return 0; }\n");
    write("core/tarn.lib.conf", "");
    write("core/src/core.c", "int core(void) { return 1; }\n");
    write("core/inc/core.h", "int core(void);\n");
  }
  Str file(const std::string& path) {
    Str t;
    readTextFile(root() + "/" + path, t);
    return t;
  }
};

}  // namespace

TEST_F(Project, ExitWritesTheListsAndStops) {
  tree();
  RunResult r = run({"--exit"}, {}, root() + "/app");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("| Using arch list default '_'"));
  EXPECT_EQ(file("_build/app/LS_ARCH"), "_\n");
  EXPECT_EQ(file("_build/app/LS_SRC_MAIN"), "src/main.c\n");
  EXPECT_EQ(file("_build/app/LS_NEED_LIBS-_"), "core\n");
  EXPECT_EQ(file("_build/app/ARCH_BIN_TYPE-_"), "exe\n");
  EXPECT_THAT(file("_build/app/LS_LINK_FLAGS-_"), HasSubstr("/_deploy/core/lib/\n-lcore\n"));
  EXPECT_THAT(file("_build/app/TXT_VARS"), HasSubstr("PROJ_NAME=\"app\"\n"));

  ScanMap first;
  lsFs("", first, nullptr, root() + "/_build/app", FileKind::File);
  ASSERT_GT(first.size(), 20u);
  r = run({"--exit"}, {}, root() + "/app");
  ScanMap second;
  lsFs("", second, nullptr, root() + "/_build/app", FileKind::File);
  ASSERT_EQ(second.size(), first.size());
  // Every run stamps its start by the file system's clock, and when it saved
  // its state; nothing else is written when nothing changed.
  for (const auto& [path, info] : second) {
    if (path.ends_with("/touch/RUN_START") || path.ends_with("/touch/STATE_SAVED")) continue;
    EXPECT_EQ(info.mtime, first[path].mtime) << path << " was written again";
  }
}

TEST_F(Project, ScanDumpAndCount) {
  tree();
  RunResult r = run({"--exit", "-v", "-D", "scan"}, {}, root() + "/core");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, ContainsRegex(">> dump at scan \\[[0-9]+\\] >>"));
  EXPECT_THAT(r.err, HasSubstr("| scan count 3 = 0 dirs/ 3 files"));
  r = run({"--exit", "-D", "v"}, {}, root() + "/core");
  EXPECT_THAT(r.err, HasSubstr("~~ kilnworks | core | scan count 3 = 0 dirs/ 3 files"));
  EXPECT_THAT(r.err, Not(HasSubstr("dump at scan")));
}

TEST_F(Project, SubProjectsOutermostAndUnique) {
  tree();
  write("core/sub/tarn.conf", "");
  RunResult r = run({"--exit", "-v"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("| SubProj << app core\n")) << "core/sub is core's own";

  write("a/util/tarn.conf", "");
  write("b/util/tarn.conf", "");
  r = run({"--exit"});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("!! kilnworks | " + pathBase(root()) +
                               " | Same SubProj 'util' in SubDir 'b/util/' and in SubDir "
                               "'a/util/'\n"));
  EXPECT_THAT(r.err, HasSubstr("| Sub-project detection failed\n"));
  EXPECT_THAT(r.err, HasSubstr("| scan split deps\n"));
}

TEST_F(Project, BadInputEndsWithItsMessage) {
  struct Case {
    const char* what;
    const char* projConf;
    const char* message;
  };
  for (const Case& c : {
           Case{"an unknown binary type", "PROJ_BIN_TYPE = dll\n",
                "| Wrong PROJ_BIN_TYPE 'dll' : project conf file '"},
           Case{"two sources, one object", "PROJ_BIN_TYPE = exe\n",
                "| Two sources map to one object '"},
           Case{"a public header and a document of one name",
                "WP_SRC_DOC_PUB_YES = 'doc'\nWP_SRC_HDR_YES = 'x.h'\nWP_SRC_MAIN_YES =\n",
                "| Refusing to deploy duplicate file name 'x.h'"},
       }) {
    project("p", c.projConf, kProjectMain);
    write("p/a/util.c", "");
    write("p/b/util.c", "");
    write("p/inc/x.h", "");
    write("p/doc/x.h", "");
    const RunResult r = run({"--exit"}, {}, root() + "/p");
    EXPECT_EQ(r.status, 2) << c.what;
    EXPECT_THAT(r.err, HasSubstr(c.message)) << c.what << "\n" << r.err;
    EXPECT_FALSE(exists(root() + "/_build/p/LS_ARCH")) << c.what << ": nothing saved";
  }
}

TEST_F(Project, ASourceBeyondThePathLimitIsNamedWhenSkipped) {
  project("p", "PROJ_BIN_TYPE = lib\n", kProjectMain);
  write("p/src/near.c", "");
  // Deeper than any path can name: made through descriptors, one level at a time.
  const std::string name(250, 'd');
  int fd = ::open((root() + "/p/src").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int level = 0; level < 18; ++level) {
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  ::close(::openat(fd, "far.c", O_WRONLY | O_CREAT, 0644));
  ::close(fd);
  const RunResult r = run({"--exit"}, {}, root() + "/p");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err,
              ContainsRegex("!_ kilnworks \\| p \\| Skipped 'src/d+(/d+)*\\.\\.\\.(d+/)*d+': its "
                            "full path is longer than the system's limit of 4096 bytes\n"))
      << r.err;
  EXPECT_THAT(file("_build/p/LS_SRC_MAIN"), HasSubstr("src/near.c"));
}
