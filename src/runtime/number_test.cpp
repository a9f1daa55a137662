#include "runtime/number.h"

#include <gtest/gtest.h>

#include <limits>

TEST(ParseInteger, Table) {
  struct Case {
    const char* in;
    std::optional<int64_t> out;
  };
  for (const Case& c : {
           Case{"8", 8},
           Case{"-12", -12},
           Case{"+3", 3},
           Case{"0x1F", 31},
           Case{"0X10", 16},
           Case{"12abc", 12},
           Case{"0x", 0},
           Case{"", std::nullopt},
           Case{"-", std::nullopt},
           Case{"x1", std::nullopt},
           Case{"9223372036854775807", INT64_MAX},
           Case{"-9223372036854775808", INT64_MIN},
           Case{"9223372036854775808", std::nullopt},
           Case{"99999999999999999999999", std::nullopt},
           Case{"0x8000000000000000", std::nullopt},
       }) {
    EXPECT_EQ(parseInteger(c.in), c.out) << "input: " << c.in;
  }
}

TEST(ParseInt32, RejectsWhatDoesNotFit) {
  EXPECT_EQ(parseInt32("2147483647"), 2147483647);
  EXPECT_EQ(parseInt32("-2147483648"), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(parseInt32("2147483648"), std::nullopt);
  EXPECT_EQ(parseInt32("4294967304"), std::nullopt) << "must not wrap to 8";
}
