#include "runtime/text_file.h"

#include <gtest/gtest.h>

#include "fresh_state.h"

TEST(TextFile, WriteAppendReadNormalise) {
  TempDir dir;
  const Str path = dir.file("t.txt");
  ASSERT_TRUE(writeTextFile(path, "a\r\nb\rc"));
  ASSERT_TRUE(writeTextFile(path, "\nd", "a"));
  Str text;
  ASSERT_TRUE(readTextFile(path, text));
  EXPECT_EQ(text, "a\r\nb\rc\nd");
  ASSERT_TRUE(readTextFile(path, text, "n"));
  EXPECT_EQ(text, "a\nb\nc\nd");
  ASSERT_TRUE(readTextFile(path, text, {}, 3));
  EXPECT_EQ(text, "a\r\n");
}

TEST(TextFile, Failures) {
  TempDir dir;
  Str text = "stale";
  EXPECT_FALSE(readTextFile(dir.file("missing"), text));
  EXPECT_EQ(text, "") << "the out text is emptied first";
  EXPECT_FALSE(readTextFile(dir.file("missing"), text, {}, -1));
  EXPECT_FALSE(writeTextFile("", "x"));
  EXPECT_FALSE(writeTextFile(dir.file("no/such/dir"), "x"));
}

TEST(TextFile, LargeBinaryContentRoundTrips) {
  TempDir dir;
  Str big;
  for (int i = 0; i < 100000; ++i) big.push_back(static_cast<char>(i % 256));
  ASSERT_TRUE(writeTextFile(dir.file("big"), big));
  Str back;
  ASSERT_TRUE(readTextFile(dir.file("big"), back));
  EXPECT_EQ(back, big);
}
