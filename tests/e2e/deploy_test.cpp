// The deploy step on a tree where the deployed files are in use or were
// replaced by someone: it replaces them whole, never writes through what it
// finds there, and says why when it cannot.
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fs/fs_change.h"
#include "fs/fs_copy.h"
#include "fs/fs_query.h"
#include "harness.h"
#include "runtime/clock.h"
#include "runtime/path_text.h"
#include "runtime/text_file.h"

using ::testing::HasSubstr;

namespace {

// "Building" copies the file prog into the object directory as app.
const std::string kDeployMain = R"(S_BUILD_DIR_BASE = '${CONF_MAIN_DIR}/../_build/'
S_DEPLOY_DIR_BASE = '${CONF_MAIN_DIR}/../_deploy/'
WP_SCAN_NOT = '_build|_deploy|outside'
WP_PROJ_DIR_YES = 'tarn.conf'
LS_ARCH = x64
STEP_A_ADAPT_AT_TOP_PROJ = '--'
STEP_A_ADAPT = '--'
STEP_B_BUILD = 'cp $CONF_MAIN_DIR/../prog app'
STEP_C_CERTIFY = '--'
STEP_D_DEPLOY = 'copyBinFilesToDirs() app "$S_DEPLOY_DIR/bin"'
STEP_E_EXPORT = '--'
STEP_E_EXPORT_AT_TOP_PROJ = '--'
)";

class Deploy : public E2E {
 protected:
  std::string deployed() { return root() + "/_deploy/" + pathBase(root()) + "/bin/app"; }
  Str content(const std::string& path) {
    Str text;
    readTextFile(path, text);
    return text;
  }
  // Runs the deployed program (a copy of sleep) until it is killed.
  pid_t runDeployed() {
    const std::string exe = deployed();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::execl(exe.c_str(), "app", "60", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char target[4096] = {};
    for (int i = 0; i < 500; ++i) {
      const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
      if (n > 0 && std::string(target, static_cast<size_t>(n)) == exe) break;
      sleepMs(2);
    }
    return pid;
  }
};

}  // namespace

TEST_F(Deploy, ReplacesFilesInUseAndLinksAndSaysWhyWhenItCannot) {
  project("", "PROJ_BIN_TYPE = exe\n", kDeployMain);
  ASSERT_TRUE(copyFile("/bin/sleep", root() + "/prog"));
  RunResult r = run({});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(content(deployed()), content("/bin/sleep"));

  // A deploy over a running program.
  const pid_t pid = runDeployed();
  ASSERT_TRUE(copyFile("/bin/true", root() + "/prog"));
  r = run({});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(content(deployed()), content("/bin/true"));
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "the running program goes on";
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);

  // The deployed program replaced by a link to a file outside the tree.
  write("outside/precious", "keep me");
  ASSERT_TRUE(removePath(deployed()));
  ASSERT_TRUE(makeSymlink(deployed(), root() + "/outside/precious"));
  write("prog", "version 3");
  r = run({});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(content(root() + "/outside/precious"), "keep me") << "never written through";
  EXPECT_FALSE(isLink(deployed()));
  EXPECT_EQ(content(deployed()), "version 3");

  // Something the copy cannot replace: the reason is named.
  ASSERT_TRUE(removePath(deployed()));
  mkdirs("_deploy/" + pathBase(root()) + "/bin/app/inner");
  write("prog", "version 4");
  r = run({});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("| Cannot copy: " + root() + "/_build/"));
  EXPECT_THAT(r.err, HasSubstr("/obj_x64/app >> "));
  EXPECT_THAT(r.err, HasSubstr("/_deploy/" + pathBase(root()) + "/bin/app: Is a directory"))
      << r.err;
}
