#include "config/environment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/app_state.h"
#include "fresh_state.h"

using ::testing::HasSubstr;

namespace {
// Puts PATH back whatever the test did to it.
class KeepPath : public ::testing::Test {
 protected:
  void TearDown() override { envSet("PATH", path_); }
  Str path_ = envGet("PATH");
  FreshState fresh_;
};
}  // namespace

TEST_F(KeepPath, SetPathVarsFromTheSystemsVariable) {
  app().config.vars.set("OS_NAME", "Linux");
  app().config.vars.set("PATH_OS_Linux", "/opt/kw/bin:/usr/bin");
  ASSERT_TRUE(setPathVars());
  EXPECT_EQ(envGet("PATH"), "/opt/kw/bin:/usr/bin");
  app().config.vars.set("PATH_OS_Linux", "");
  ASSERT_TRUE(setPathVars());
  EXPECT_EQ(std::getenv("PATH"), nullptr) << "no value removes PATH";
}

TEST_F(KeepPath, LargePathGetsANote) {
  const Str big(140000, 'p');
  FdCapture err;
  EXPECT_TRUE(exportPath(big));
  EXPECT_THAT(err.text(),
              HasSubstr("Note: env var 'PATH' size 140000 > 131000. export() should still work"));
  EXPECT_EQ(envGet("PATH"), big);
}

TEST(EnvSet, EmptyUnsets) {
  ASSERT_TRUE(envSet("KW_ENV_T", "x"));
  EXPECT_EQ(envGet("KW_ENV_T"), "x");
  ASSERT_TRUE(envSet("KW_ENV_T", ""));
  EXPECT_EQ(std::getenv("KW_ENV_T"), nullptr);
}
