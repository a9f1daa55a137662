#include "runtime/clock.h"

#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include <cstdlib>

TEST(Clock, SleepAtLeastNeverReturnsEarly) {
  EXPECT_FALSE(sleepAtLeastSec(-1));
  const int64_t t0 = nowMonoNs();
  EXPECT_TRUE(sleepAtLeastSec(0));
  EXPECT_TRUE(sleepAtLeastSec(0.003));
  EXPECT_GE(nowMonoNs() - t0, 3'000'000);
  EXPECT_FALSE(sleepMs(-1));
  EXPECT_FALSE(sleepNs(-5));
  EXPECT_FALSE(sleepSec(-0.5));
}

TEST(Clock, Conversions) {
  EXPECT_EQ(secToNs(20.25), 20'250'000'000);
  EXPECT_EQ(secToNs(-1.5), -1'500'000'000);
  EXPECT_GT(nowWallNs(), 1'600'000'000LL * 1'000'000'000);
  EXPECT_EQ(secToNs(1e300), INT64_MAX) << "held to the 64-bit range, never undefined";
  EXPECT_EQ(secToNs(-1e300), INT64_MIN);
  EXPECT_EQ(secToNs(std::nan("")), 0);
}

TEST(Clock, CpuTimeGrowsWithWork) {
  const int64_t start = nowCpuNs(), wallStart = nowMonoNs();
  volatile uint64_t sink = 0;
  // Bounded by the monotonic clock too, so a CPU clock that stands still fails
  // the test instead of hanging it.
  while (nowCpuNs() - start < 2'000'000 && nowMonoNs() - wallStart < 5'000'000'000) sink = sink + 1;
  EXPECT_GE(nowCpuNs() - start, 2'000'000) << "spinning uses CPU time";
}

TEST(TimeText, UtcWithCutDecimals) {
  // 2001-09-09 01:46:40.987654321 UTC
  const int64_t t = 1'000'000'000LL * 1'000'000'000 + 987'654'321;
  EXPECT_EQ(timeText(t, 'U', kDateTimeFormat, 3), "2001-09-09 01:46:40.987");
  EXPECT_EQ(timeText(t, 'U', kDateTimeFormat, 0), "2001-09-09 01:46:40");
  EXPECT_EQ(timeText(t, 'U', "%H:%M:%S %z", 2), "01:46:40.98 +0000");
  EXPECT_EQ(timeText(t + 12'000'000 - 987'654'321, 'U', "%S", 3), "40.012") << "leading zeros kept";
}

TEST(Calendar, UtcBrokenDown) {
  std::tm tm{};
  ASSERT_TRUE(epochToBroken(1'000'000'000LL * 1'000'000'000, 'U', tm));
  EXPECT_EQ(tm.tm_year, 101);
  EXPECT_EQ(tm.tm_hour, 1);
  EXPECT_EQ(tm.tm_min, 46);
}
