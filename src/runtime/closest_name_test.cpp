#include "runtime/closest_name.h"

#include <gtest/gtest.h>

TEST(EditDistance, Table) {
  struct Case {
    const char* a;
    const char* b;
    size_t distance;
  };
  for (const Case& c :
       {Case{"", "", 0}, Case{"", "abc", 3}, Case{"abc", "", 3},
        Case{"LS_NEED_LIB", "LS_NEED_LIBS", 1}, Case{"kitten", "sitting", 3},
        Case{"S_COMPILRE", "S_COMPILER", 2}, Case{"abc", "abc", 0}, Case{"flaw", "lawn", 2}}) {
    EXPECT_EQ(editDistance(c.a, c.b), c.distance) << c.a << " / " << c.b;
    EXPECT_EQ(editDistance(c.b, c.a), c.distance) << "symmetric: " << c.b << " / " << c.a;
  }
}

TEST(ClosestName, Table) {
  const StrSet known = {"LS_NEED_LIBS", "LS_NEED_LIBS_STD", "LS_NEED_LIBS_HDR", "S_COMPILER",
                        "S_CXX_STD",    "S_C_STD",          "N_PHONY_TESTS",    "WP_SCAN_NOT"};
  struct Case {
    const char* name;
    const char* closest;
  };
  for (const Case& c : {
           Case{"LS_NEED_LIB", "LS_NEED_LIBS"},            // a dropped letter
           Case{"LS_NEED_LIBS_STDD", "LS_NEED_LIBS_STD"},  // one too many
           Case{"S_COMPILRE", "S_COMPILER"},               // two swapped letters
           Case{"S_CC_STD", "S_C_STD"},                    // nearer than S_CXX_STD
           Case{"N_PHONY_TEST", "N_PHONY_TESTS"},
           Case{"WP_SCAN_YES", ""},  // three bytes off in a short name: no guess
           Case{"LS_SOMETHING_ELSE", ""},
           Case{"LS_NEED_LIBS", ""},  // a known name suggests nothing
       }) {
    EXPECT_EQ(closestName(c.name, known), c.closest) << c.name;
  }
  EXPECT_EQ(closestName("S_X", {}), "");
  EXPECT_EQ(closestName("LS_AB", {"LS_AC", "LS_AD"}), "LS_AC") << "a tie goes to the first";
}
