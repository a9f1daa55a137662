#include "config/setting_check.h"

#include <gtest/gtest.h>

TEST(SettingCheck, FamiliesAndVariantsOfKnownNames) {
  const StrSet known = {"LS_COMPILE_FLAGS", "WP_SRC_MAIN_YES", "PROJ_BIN_TYPE", "S_COMPILER",
                        "N_JOBS"};
  struct Case {
    const char* name;
    bool setting;
    bool isKnown;
  };
  for (const Case& c : {
           Case{"LS_COMPILE_FLAGS", true, true},
           Case{"LS_COMPILE_FLAGS-x64", true, true},
           Case{"LS_COMPILE_FLAGS_CXX", true, true},
           Case{"LS_COMPILE_FLAGS_C", true, true},
           Case{"LS_COMPILE_FLAGS_ARCH_x64", true, true},
           Case{"LS_COMPILE_FLAGS_CXX_ARCH_arm", true, true},
           Case{"WP_SRC_MAIN_YES_OS_Linux", true, true},
           Case{"PROJ_BIN_TYPE_EXE", true, true},
           Case{"LS_COMPILE_FLAG", true, false},
           Case{"S_COMPILR", true, false},
           Case{"S_COMPILR_ARCH_x64", true, false},
           Case{"N_", false, false},
           Case{"TXT_MAIN_LINE", false, false},
           Case{"CC", false, false},
       }) {
    EXPECT_EQ(isSettingName(c.name), c.setting) << c.name;
    EXPECT_EQ(isKnownSetting(c.name, known), c.isKnown) << c.name;
  }
}

TEST(SettingCheck, KnownNamesComeFromReadsDefinitionsAndReferences) {
  VarStore vars;
  vars.set("STEP_B_BUILD", "x = listPickWP() \"$WP_SRC_C\" '${N_PHONY_TESTS}'");
  vars.set("LS_NEED_LIB", "m");
  vars.lookup("LS_NEED_LIBS");
  Str errors;
  vars.assignOp("LS_APPENDED", "-=", "x", errors);
  AssignedSettings assigned;
  assigned.byMainConf = {"S_C_STD"};
  const StrSet known = knownSettingNames(vars, assigned);
  for (const char* k : {"WP_SRC_C", "N_PHONY_TESTS", "LS_NEED_LIBS", "S_C_STD"})
    EXPECT_EQ(known.count(k), 1u) << k;
  for (const char* u : {"LS_NEED_LIB", "LS_APPENDED", "STEP_B_BUILD"})
    EXPECT_EQ(known.count(u), 0u) << u << ": set or appended to, never read";
}
