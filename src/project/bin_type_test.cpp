/*
 * Tests the binary-type texts and file names, and the project-level checks. These read
 * PROJ_BIN_TYPE, PROJ_BIN_NAME and the type taken from the project file's name in a fresh
 * application state. Their error messages are matched in captured output.
 */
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
  // "" is valid and stays empty. The refused "dll" shows the in-place lower-casing.
  for (const Case& c : {Case{"LIB", true, "stlib"}, Case{"Exe", true, "exe"}, Case{"", true, ""},
                        Case{"dll", false, "dll"}, Case{"phlib", true, "phlib"}}) {
    Str t = c.in;
    EXPECT_EQ(binTypeCheck(t), c.ok) << c.in;
    EXPECT_EQ(t, c.out) << c.in;
  }
  EXPECT_EQ(binFileName("core", BinType::StLib), "libcore.a");
  EXPECT_EQ(binFileName("core", BinType::ShLib), "libcore.so");
  EXPECT_EQ(binFileName("core", BinType::Exe), "core");
  EXPECT_EQ(binFileName("core", BinType::Phony), "..phony");
  EXPECT_EQ(binFileName("core", BinType::PhLib), "..phony");
}

TEST(BinType, TextsAndKinds) {
  struct Case {
    const char* text;
    BinType type;
    bool library, phony;
  };
  for (const Case& c :
       {Case{"phony", BinType::Phony, false, true}, Case{"exe", BinType::Exe, false, false},
        Case{"stlib", BinType::StLib, true, false}, Case{"shlib", BinType::ShLib, true, false},
        Case{"phlib", BinType::PhLib, true, true}}) {
    EXPECT_EQ(binTypeOf(c.text), c.type) << c.text;
    EXPECT_EQ(binTypeText(c.type), c.text);
    EXPECT_EQ(isLibrary(c.type), c.library) << c.text;
    EXPECT_EQ(isPhony(c.type), c.phony) << c.text;
  }
  EXPECT_EQ(binTypeOf("Lib"), BinType::StLib) << "the written form of a static library";
  // Unlike binTypeCheck, binTypeOf refuses the empty text, and a leading blank is not trimmed.
  for (const char* bad : {"", "dll", "libs", " exe"})
    EXPECT_EQ(binTypeOf(bad), std::nullopt) << bad;
}

TEST(BinType, ProjectCheckAgainstFileName) {
  FreshState fresh;
  FdCapture err;
  EXPECT_TRUE(projBinTypeCheck(app().project));
  EXPECT_EQ(app().project.projBinType, BinType::Phony) << "nothing set means phony";
  // The name's "lib" and the variable's "STLIB" both canonicalise to stlib, so they agree.
  app().config.paths.binTypeFromName = "lib";
  app().config.vars.set("PROJ_BIN_TYPE", "STLIB");
  EXPECT_TRUE(projBinTypeCheck(app().project));
  EXPECT_EQ(app().project.projBinType, BinType::StLib);
  // Once "exe" conflicts with the name's stlib, the check fails.
  app().config.vars.set("PROJ_BIN_TYPE", "exe");
  EXPECT_FALSE(projBinTypeCheck(app().project));
  app().config.vars.set("PROJ_BIN_TYPE", "bogus");
  EXPECT_FALSE(projBinTypeCheck(app().project));
  const std::string log = err.text();
  EXPECT_NE(log.find("Wrong PROJ_BIN_TYPE 'exe', expect 'stlib' : project conf file"),
            std::string::npos);
  EXPECT_NE(log.find("Wrong PROJ_BIN_TYPE 'bogus'"), std::string::npos);
}

TEST(BinType, ABinaryNameOfItsOwn) {
  FreshState fresh;
  FdCapture err;
  VarStore& vars = app().config.vars;
  vars.set("PROJ_NAME", "kvstore-1.20");
  vars.set("PROJ_BIN_TYPE", "lib");
  ASSERT_TRUE(settleProjBinType(app().project));
  // Without PROJ_BIN_NAME, the file is built from PROJ_NAME as it stands, dots and dashes
  // included.
  EXPECT_EQ(vars.lookup("PROJ_BIN_FILE"), "libkvstore-1.20.a") << "the directory's name";
  EXPECT_EQ(projDeployName(app().project), "kvstore-1.20");
  vars.set("BASE", "kv");
  vars.set("PROJ_BIN_NAME", "${BASE}");
  ASSERT_TRUE(settleProjBinType(app().project));
  EXPECT_EQ(vars.lookup("PROJ_BIN_FILE"), "libkv.a");
  EXPECT_EQ(projBinName(), "kv");
  EXPECT_EQ(projDeployName(app().project), "kv") << "a library is needed and deployed by its name";
  vars.set("PROJ_BIN_TYPE", "exe");
  // The same settled name, now as a program: the file is the bare name, but it deploys under
  // PROJ_NAME.
  ASSERT_TRUE(settleProjBinType(app().project));
  EXPECT_EQ(vars.lookup("PROJ_BIN_FILE"), "kv");
  EXPECT_EQ(projDeployName(app().project), "kvstore-1.20")
      << "a program is deployed as its project";
  // These contain a slash, equal "..", contain a blank, and contain '|'; the message quotes each
  // as given.
  const char* bad[] = {"a/b", "..", "a b", "x|y"};
  for (const char* b : bad) {
    vars.set("PROJ_BIN_NAME", b);
    EXPECT_FALSE(settleProjBinType(app().project)) << b;
  }
  const std::string log = err.text();
  for (const char* b : bad)
    EXPECT_NE(log.find("Wrong PROJ_BIN_NAME '" + Str(b) + "'"), std::string::npos) << b;
}
