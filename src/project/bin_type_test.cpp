#include "project/bin_type.h"

#include <gtest/gtest.h>

#include "driver/app_state.h"
#include "fresh_state.h"

TEST(BinType, CheckAndFileNames) {
  struct Case {
    const char* in;
    bool ok;
    const char* out;
  };
  for (const Case& c : {Case{"LIB", true, "stlib"}, Case{"Exe", true, "exe"}, Case{"", true, ""},
                        Case{"dll", false, "dll"}, Case{"phlib", true, "phlib"}}) {
    Str t = c.in;
    EXPECT_EQ(binTypeCheck(t), c.ok) << c.in;
    EXPECT_EQ(t, c.out) << c.in;
  }
  EXPECT_EQ(binFileName("core", "stlib"), "libcore.a");
  EXPECT_EQ(binFileName("core", "shlib"), "libcore.so");
  EXPECT_EQ(binFileName("core", "exe"), "core");
  EXPECT_EQ(binFileName("core", "phony"), "..phony");
  EXPECT_EQ(binFileName("core", "phlib"), "..phony");
}

TEST(BinType, ProjectCheckAgainstFileName) {
  FreshState fresh;
  FdCapture err;
  EXPECT_TRUE(projBinTypeCheck());
  EXPECT_EQ(app().project.projBinType, "phony") << "nothing set means phony";
  app().config.paths.binTypeFromName = "lib";
  app().config.vars.set("PROJ_BIN_TYPE", "STLIB");
  EXPECT_TRUE(projBinTypeCheck());
  EXPECT_EQ(app().project.projBinType, "stlib");
  app().config.vars.set("PROJ_BIN_TYPE", "exe");
  EXPECT_FALSE(projBinTypeCheck());
  app().config.vars.set("PROJ_BIN_TYPE", "bogus");
  EXPECT_FALSE(projBinTypeCheck());
  const std::string log = err.text();
  EXPECT_NE(log.find("Wrong PROJ_BIN_TYPE 'exe', expect 'stlib' : project conf file"),
            std::string::npos);
  EXPECT_NE(log.find("Wrong PROJ_BIN_TYPE 'bogus'"), std::string::npos);
}
