#include "config/conf_commands.h"
#include "log/logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "config/conf_eval.h"
#include "config/environment.h"
#include "driver/app_state.h"
#include "fs/fs_query.h"
#include "in_temp_dir.h"

using ::testing::HasSubstr;

namespace {

class ConfCommands : public InTempDir {
 protected:
  // Evaluates TEXT as a configuration file would be; captures both streams.
  bool eval(const std::string& text) {
    errors_.clear();
    FdCapture out(STDOUT_FILENO);
    EvalContext ctx{app().config.vars, "conf", confFileCallback, errors_, "L", nullptr,
                    nullptr,           {}};
    const bool ok = Eval(text, ctx, "c.conf");
    out_ = out.text();
    return ok;
  }
  Str errors_;
  std::string out_;
};

}  // namespace

TEST_F(ConfCommands, RunWithReturnCodeMapping) {
  EXPECT_TRUE(eval("run --rcc 0=1 false\n"));
  EXPECT_TRUE(eval("run --rcc 0=* false\n"));
  EXPECT_TRUE(eval("run --ret-code-change '0=5,0=1' false\n"));
  EXPECT_FALSE(eval("run --rcc 3=2 false\n"));
  EXPECT_THAT(errors_, HasSubstr("run failed: 'run --rcc 3=2 false'"));
  EXPECT_TRUE(eval("run true\nrunOk false\nvarsVerifyObsolete\n"));
  EXPECT_TRUE(eval("run echo from-shell > shell.txt\n"));
  EXPECT_TRUE(exists("shell.txt"));
}

TEST(MapReturnCode, Table) {
  EXPECT_EQ(mapReturnCode("0=1", 1), 0);
  EXPECT_EQ(mapReturnCode("0=1", 2), 2);
  EXPECT_EQ(mapReturnCode("7=2,0=*", 2), 7);
  EXPECT_EQ(mapReturnCode("0=x,0=*", 3), 3) << "a malformed item ends the mapping";
  EXPECT_EQ(mapReturnCode("", 4), 4);
}

TEST_F(ConfCommands, ExportForms) {
  EXPECT_TRUE(eval("export KW_T1=\"a b\"\n"));
  EXPECT_EQ(envGet("KW_T1"), "a b");
  EXPECT_EQ(app().config.vars.lookup("KW_T1"), "a b");
  EXPECT_TRUE(eval("export KW_T2=12\nexport KW_T2+='3'\n"));
  EXPECT_EQ(envGet("KW_T2"), "123");
  EXPECT_FALSE(eval("export KW_T3=a b\n"));
  EXPECT_THAT(errors_, HasSubstr("Wrong syntax 'KW_T3=a b'"));
  ::setenv("KW_T4", "from-env", 1);
  EXPECT_TRUE(eval("export KW_T4 HOME\n"));
  EXPECT_EQ(app().config.vars.lookup("KW_T4"), "from-env");
  EXPECT_TRUE(eval("KW_T4 = ''\nexport KW_T4\n"));
  EXPECT_EQ(std::getenv("KW_T4"), nullptr) << "an empty value unsets";
  for (const char* n : {"KW_T1", "KW_T2"}) ::unsetenv(n);
}

TEST_F(ConfCommands, DumpsAndEcho) {
  ASSERT_TRUE(eval("PROJ_A = 1\nPROJ_B = 'x y'\nQ = 2\nvarsDump PROJ_* Q\necho hello # hi\n"));
  EXPECT_EQ(out_,
            ">> varsDump \"PROJ_* Q\" >> \n  PROJ_A='1'\n  PROJ_B='x y'\n  Q='2'\n"
            "<< varsDump [3] \"PROJ_* Q\" <<\nhello # hi\n");
  ::setenv("KW_DUMP_ME", "v=1", 1);
  ASSERT_TRUE(eval("envVarsDump KW_DUMP_ME\n"));
  EXPECT_EQ(out_,
            ">> envVarsDump \"KW_DUMP_ME\" >> \n  KW_DUMP_ME=v=1\n<< envVarsDump [1] "
            "\"KW_DUMP_ME\" <<\n");
  setThreshold(3);
  ASSERT_TRUE(eval("echo quiet\nvarsDump\n"));
  EXPECT_EQ(out_, "") << "quiet mode skips echo and the dumps";
}

TEST_F(ConfCommands, ClearEnvironmentExcept) {
  ::setenv("KW_KEEP_ME", "1", 1);
  ::setenv("KW_DROP_ME", "1", 1);
  ::setenv("KILNWORKS", "k", 1);
  const Str path = envGet("PATH");
  setExtraKeepList(" KILNWORKS TARN RUX CMAKE BRIX MAKE NINJA ");
  ASSERT_TRUE(eval("envVarsClearExcept KW_KEEP*\n"));
  EXPECT_EQ(envGet("KW_KEEP_ME"), "1");
  EXPECT_EQ(envGet("KW_DROP_ME"), "");
  EXPECT_EQ(envGet("KILNWORKS"), "k");
  EXPECT_EQ(envGet("PATH"), path);
  ASSERT_TRUE(eval("envVarsClearExcept --reset PATH HOME\n"));
  EXPECT_EQ(envGet("KW_KEEP_ME"), "");
  EXPECT_EQ(envGet("KILNWORKS"), "");
  EXPECT_EQ(envGet("PATH"), path);
}

TEST_F(ConfCommands, ChangeDirectory) {
  dir("sub");
  EXPECT_TRUE(eval("cd sub\n"));
  EXPECT_EQ(currentDir(), root() + "/sub");
  EXPECT_FALSE(eval("chdir /no/such/place\n"));
  EXPECT_THAT(errors_, HasSubstr("chdir failed 'chdir /no/such/place'"));
}
