#include "log/duration.h"

#include <gtest/gtest.h>

namespace {
constexpr int64_t kSec = 1'000'000'000;
}

TEST(Duration, Table) {
  struct Case {
    int64_t ns;
    const char* text;
  };
  for (const Case& c : {
           Case{59'999'400'000, "59.999 sec"},
           Case{75'500'000'000, "75.500 sec == 01 m 15.500 s"},
           Case{3725 * kSec, "3725.000 sec == 01 h 02 m 05.000 s"},
           Case{90061 * kSec, "90061.000 sec == 1 d 01 h 01 m 01.000 s"},
           Case{3600 * kSec, "3600.000 sec == 01 h 00 m 00.000 s"},
           Case{86400 * kSec, "86400.000 sec == 1 d 00 h 00 m 00.000 s"},
           Case{-61 * kSec, "-61.000 sec == -01 m 01.000 s"},
           Case{0, "0.000 sec"},
       }) {
    EXPECT_EQ(durationText(0, c.ns, 3), c.text) << c.ns << " ns";
  }
}

TEST(FixedPoint, CutsAndPads) {
  EXPECT_EQ(fixedPoint(1'999'999'999, 9, 3), "1.999");
  EXPECT_EQ(fixedPoint(1'500'000'000, 9, 3), "1.500");
  EXPECT_EQ(fixedPoint(5'000'000, 9, 3), "0.005");
  EXPECT_EQ(fixedPoint(-1'500, 3, 1), "-1.5");
  EXPECT_EQ(fixedPoint(42, 0, 2, 5, '0'), "00042");
  EXPECT_EQ(fixedPoint(1234, 2, 0, 4), "  12");
  EXPECT_EQ(fixedPoint(INT64_MIN, 9, 2), "-9223372036.85");
  EXPECT_EQ(secondsText(1'000'123'456, 6), "1.000123");
  EXPECT_EQ(dhmsText(10 * kSec, 12 * kSec + 340'000'000, 0), "02 s");
}
