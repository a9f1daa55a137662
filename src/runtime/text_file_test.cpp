#include "runtime/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

TEST(TextFile, RegularFilesOnlyAndWithinTheirBound) {
  TempDir dir;
  ASSERT_TRUE(writeTextFile(dir.file("ten"), "0123456789"));
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0666), 0);
  // Sparse: no block of it is written, and a refused read allocates nothing.
  ASSERT_TRUE(writeTextFile(dir.file("huge"), ""));
  ASSERT_EQ(::truncate(dir.file("huge").c_str(), int64_t{3} << 30), 0);
  struct Case {
    const char* what;
    Str path;
    int64_t max;
    FileRead want;
    const char* text;
  };
  for (const Case& c :
       {Case{"a small file", dir.file("ten"), 100, FileRead::kRead, "0123456789"},
        Case{"exactly at the bound", dir.file("ten"), 10, FileRead::kRead, "0123456789"},
        Case{"one byte over", dir.file("ten"), 9, FileRead::kTooLarge, ""},
        Case{"3 GB", dir.file("huge"), 1 << 20, FileRead::kTooLarge, ""},
        Case{"a FIFO without a writer", dir.file("fifo"), 100, FileRead::kNotRegular, ""},
        Case{"a directory", dir.path(), 100, FileRead::kNotRegular, ""},
        Case{"a device", "/dev/zero", 100, FileRead::kNotRegular, ""},
        Case{"missing", dir.file("none"), 100, FileRead::kMissing, ""},
        Case{"below a file", dir.file("ten/x"), 100, FileRead::kMissing, ""}}) {
    Str text = "stale";
    EXPECT_EQ(readRegularFile(c.path, text, c.max), c.want) << c.what;
    EXPECT_EQ(text, c.text) << c.what;
  }
  EXPECT_EQ(fileReadReason(FileRead::kTooLarge, 9), "larger than 9 bytes");
  EXPECT_EQ(fileReadReason(FileRead::kUnreadable, 9, EACCES), "cannot be read: Permission denied");
}
