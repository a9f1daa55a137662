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
  ASSERT_TRUE(initLogHeader());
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
  ASSERT_TRUE(initLogHeader());
  EXPECT_FALSE(app().driver.topLevel);
  EXPECT_EQ(envGet("KILNWORKS_E_LEVEL"), "2");
  EXPECT_EQ(app().driver.logHeader, "kilnworks 2 | lib");
  EXPECT_EQ(app().driver.levelPath, "app/lib");
  EXPECT_EQ(app().driver.levelHeader, " * app/lib");

  envSet("KILNWORKS_E_LEVEL_PATH", "app/lib");
  ASSERT_TRUE(initLogHeader());
  EXPECT_EQ(app().driver.levelPath, "app/lib") << "an inherited path that names us stays";
}

TEST_F(DriverEnv, RunnerChildKeepsParentLevelAndHeader) {
  envSet("KILNWORKS_E_LEVEL", "1");
  envSet("KILNWORKS_E_LOG_HDR", "kilnworks | app");
  app().driver.runnerChild = true;
  initNestingLevel();
  ASSERT_TRUE(initLogHeader());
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
  {
    FreshState fresh;
    EXPECT_TRUE(finishRun(true));
    EXPECT_EQ(app().driver.exitCode, 0);
  }
  {
    FreshState fresh;
    app().driver.buildFailed = true;
    EXPECT_FALSE(finishRun(true));
    EXPECT_EQ(app().driver.exitCode, 2);
  }
  {
    FreshState fresh;
    FdCapture cap;
    logMsg(kError, "boom");
    EXPECT_FALSE(finishRun(true)) << "any logged error fails the run";
  }
  {
    FreshState fresh;
    app().driver.exitCode = 5;
    EXPECT_FALSE(finishRun(true));
    EXPECT_EQ(app().driver.exitCode, 5) << "a job's own exit code is kept";
  }
}

TEST(PrintRunEnd, TheThreeLastLines) {
  {
    FreshState fresh;
    setName("kw | app");
    FdCapture cap;
    printRunEnd(true, kInfo, kError, " bgt-jobs 8 |", "");
    EXPECT_THAT(cap.text(),
                testing::MatchesRegex(
                    "\n~~ kw \\| app \\| Done \\| Time [0-9]+\\.[0-9]{3} sec \\| bgt-jobs "
                    "8 \\| ret_code: 0\n"));
  }
  {
    FreshState fresh;
    setName("kw | app");
    FdCapture cap;
    logMsg(kError, "phase word");
    app().driver.exitCode = 2;
    printRunEnd(false, kInfo, kError, "", " | cwd: /x");
    EXPECT_THAT(cap.text(), testing::ContainsRegex(
                                "!! kw \\| app \\| Errors 1 \\| Time [0-9.]+ sec \\| error: 2 "
                                "\\| cwd: /x\n$"));
  }
  {
    FreshState fresh;
    setName("kw | app");
    app().driver.exitCode = 2;
    FdCapture cap;
    printRunEnd(false, kInfo, kError, "", "");
    EXPECT_THAT(cap.text(), testing::ContainsRegex("!! kw \\| app \\| Done \\| Time [0-9.]+ sec "
                                                   "\\| error: 2\n$"));
  }
  {
    FreshState fresh;
    setThreshold(3);
    app().driver.exitCode = 2;
    FdCapture cap;
    printRunEnd(false, kInfo, kError, "", "");
    EXPECT_EQ(cap.text(), "") << "-q hides even the last line of a failed run";
  }
}
