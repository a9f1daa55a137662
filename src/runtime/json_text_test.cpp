#include "runtime/json_text.h"

#include <gtest/gtest.h>

TEST(JsonString, Table) {
  struct Case {
    std::string in;
    const char* out;
  };
  for (const Case& c : {
           Case{"", R"("")"},
           Case{"src/a.c", R"("src/a.c")"},
           Case{"say \"hi\"", R"("say \"hi\"")"},
           Case{"C:\\dir\\", R"("C:\\dir\\")"},
           Case{"a\nb\tc\rd", R"("a\nb\tc\rd")"},
           Case{"\b\f", R"("\b\f")"},
           Case{std::string("nul\0x", 5), R"("nul\u0000x")"},
           Case{"\x01\x1f\x7f", "\"\\u0001\\u001f\x7f\""},
           Case{"caf\xc3\xa9 \xff", "\"caf\xc3\xa9 \xff\""},  // bytes from 0x80 pass through
           Case{"'$(x)' `y`", R"("'$(x)' `y`")"},
       }) {
    EXPECT_EQ(jsonString(c.in), c.out) << "input: " << c.in;
  }
}

TEST(JsonStringArray, JoinsWithCommas) {
  EXPECT_EQ(jsonStringArray({}), "[]");
  EXPECT_EQ(jsonStringArray({"gcc", "-c", "a \"b\".c"}), R"(["gcc","-c","a \"b\".c"])");
}
