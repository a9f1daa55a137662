#include "driver/run_driver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "config/environment.h"
#include "driver/app_state.h"
#include "fresh_state.h"

using ::testing::HasSubstr;

namespace {

// Runs the test body inside DIR with the nesting variables as given, and puts
// the environment and working directory back afterwards.
class DriverEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(::getcwd(cwd_, sizeof cwd_), nullptr);
    for (const char* n : kNames) saved_.push_back(envGet(n));
    for (const char* n : kNames) ::unsetenv(n);
  }
  void TearDown() override {
    EXPECT_EQ(::chdir(cwd_), 0);
    for (size_t i = 0; i < std::size(kNames); ++i) {
      if (saved_[i].empty())
        ::unsetenv(kNames[i]);
      else
        envSet(kNames[i], saved_[i]);
    }
  }
  void enter(const Str& dir) { ASSERT_EQ(::chdir(dir.c_str()), 0); }

  static constexpr const char* kNames[] = {"KILNWORKS_E_LEVEL", "KILNWORKS_E_LEVEL_PATH",
                                           "KILNWORKS_E_LOG_HDR"};
  char cwd_[4096];
  StrVec saved_;
  FreshState fresh_;
  TempDir tmp_;
};

}  // namespace

TEST_F(DriverEnv, TopLevelExportsLevelOne) {
  ASSERT_EQ(::mkdir(tmp_.file("app").c_str(), 0755), 0);
  enter(tmp_.file("app"));
  app().driver.exeName = "kilnworks";
  initNestingLevel();
  initLogHeader();
  EXPECT_TRUE(app().driver.topLevel);
  EXPECT_EQ(envGet("KILNWORKS_E_LEVEL"), "1");
  EXPECT_EQ(app().driver.logHeader, "kilnworks | app");
  EXPECT_EQ(envGet("KILNWORKS_E_LOG_HDR"), "kilnworks | app");
  EXPECT_EQ(app().driver.levelPath, "app");
  EXPECT_EQ(app().driver.levelHeader, "* app");
  EXPECT_EQ(app().driver.levelHeaderDashed, "* app -- ");
}

TEST_F(DriverEnv, ChildInstanceHeaderAndLevelPath) {
  ASSERT_EQ(::mkdir(tmp_.file("lib").c_str(), 0755), 0);
  enter(tmp_.file("lib"));
  envSet("KILNWORKS_E_LEVEL", "1");
  envSet("KILNWORKS_E_LEVEL_PATH", "app");
  app().driver.exeName = "kilnworks";
  initNestingLevel();
  initLogHeader();
  EXPECT_FALSE(app().driver.topLevel);
  EXPECT_EQ(envGet("KILNWORKS_E_LEVEL"), "2");
  EXPECT_EQ(app().driver.logHeader, "kilnworks 2 | lib");
  EXPECT_EQ(app().driver.levelPath, "app/lib");
  EXPECT_EQ(app().driver.levelHeader, " * app/lib");

  envSet("KILNWORKS_E_LEVEL_PATH", "app/lib");
  initLogHeader();
  EXPECT_EQ(app().driver.levelPath, "app/lib") << "an inherited path that names us stays";
}

TEST_F(DriverEnv, RunnerChildKeepsParentLevelAndHeader) {
  envSet("KILNWORKS_E_LEVEL", "1");
  envSet("KILNWORKS_E_LOG_HDR", "kilnworks | app");
  app().driver.runnerChild = true;
  initNestingLevel();
  initLogHeader();
  EXPECT_EQ(envGet("KILNWORKS_E_LEVEL"), "1");
  EXPECT_EQ(app().driver.logHeader, "kilnworks | app");
}

TEST_F(DriverEnv, GarbageLevelCountsAsZero) {
  envSet("KILNWORKS_E_LEVEL", "x");
  initNestingLevel();
  EXPECT_FALSE(app().driver.topLevel);
  EXPECT_EQ(app().driver.nestingLevel, 1);
}

TEST(FinishRun, ErrorsAndExitCode) {
  struct Case {
    const char* what;
    bool buildFailed;
    bool logError;
    int32_t exitCode;
    bool want;
    int32_t wantCode;
  };
  for (const Case& c : {Case{"a clean run", false, false, 0, true, 0},
                        Case{"a failed build", true, false, 0, false, 2},
                        Case{"any logged error fails the run", false, true, 0, false, 2},
                        Case{"a job's own exit code is kept", false, false, 5, false, 5}}) {
    FreshState fresh;
    app().jobs.buildFailed = c.buildFailed;
    app().driver.exitCode = c.exitCode;
    FdCapture cap;
    if (c.logError) logMsg(kError, "boom");
    EXPECT_EQ(finishRun(true), c.want) << c.what;
    EXPECT_EQ(app().driver.exitCode, c.wantCode) << c.what;
  }
}

TEST(PrintRunEnd, TheThreeLastLines) {
  struct Case {
    const char* what;
    bool ok;
    int threshold;
    bool logError;
    const char* status;
    const char* cwd;
    const char* want;  // a regular expression over the whole capture
  };
  for (const Case& c : {
           Case{"success", true, 0, false, " bgt-jobs 8 |", "",
                "\n~~ kw \\| app \\| Done \\| Time [0-9]+\\.[0-9]{3} sec \\| bgt-jobs 8 "
                "\\| ret_code: 0\n"},
           Case{"failure with errors counted", false, 0, true, "", " | cwd: /x",
                "!! kw \\| app \\| phase word\n\n!! kw \\| app \\| Errors 1 \\| Time "
                "[0-9.]+ sec \\| error: 2 \\| cwd: /x\n"},
           Case{"failure without errors", false, 0, false, "", "",
                "\n!! kw \\| app \\| Done \\| Time [0-9.]+ sec \\| error: 2\n"},
           Case{"-q hides even the last line of a failed run", false, 3, false, "", "", ""},
       }) {
    FreshState fresh;
    setName("kw | app");
    setThreshold(c.threshold);
    app().driver.exitCode = c.ok ? 0 : 2;
    FdCapture cap;
    if (c.logError) logMsg(kError, "phase word");
    printRunEnd(c.ok, kInfo, kError, c.status, c.cwd);
    EXPECT_THAT(cap.text(), testing::MatchesRegex(c.want)) << c.what;
  }
}
