#include "fs/fs_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fs/fs_query.h"
#include "in_temp_dir.h"
#include "patterns/fs_listing.h"

namespace {
class FsWrite : public InTempDir {};
}  // namespace

TEST_F(FsWrite, UnchangedKeepsItsTimeChangedIsReplacedWhole) {
  ASSERT_TRUE(writeIfChanged("list", "a\nb\n"));
  age("list", 1000);
  ASSERT_TRUE(writeIfChanged("list", "a\nb\n"));
  EXPECT_EQ(mtimeOf("list"), 1000LL * 1'000'000'000) << "the same text is not written again";
  ASSERT_TRUE(writeIfChanged("list", "c\n"));
  EXPECT_GT(mtimeOf("list"), 1000LL * 1'000'000'000);
  Str text;
  readTextFile("list", text);
  EXPECT_EQ(text, "c\n");
  ScanMap all;
  lsFs(".", all, nullptr, "");
  EXPECT_EQ(all.size(), 1u) << "no temporary file is left beside it";
}

TEST_F(FsWrite, FailuresLeaveTheOldFile) {
  put("keep", "old\n");
  EXPECT_FALSE(writeIfChanged("no/such/dir/f", "x"));
  dir("ro");
  put("ro/f", "old\n");
  ::chmod("ro", 0555);
  if (::geteuid() != 0) {
    EXPECT_FALSE(writeIfChanged("ro/f", "new\n")) << "no temporary file can be made there";
    Str text;
    readTextFile("ro/f", text);
    EXPECT_EQ(text, "old\n");
  }
  ::chmod("ro", 0755);
  dir("adir");
  EXPECT_FALSE(writeIfChanged("adir", "x")) << "a directory is not replaced by a file";
  EXPECT_TRUE(isKind("adir", FileKind::Dir));
}

TEST_F(FsWrite, WhatIsNoRegularFileOfTheTextIsReplacedUnread) {
  ASSERT_EQ(::mkfifo("fifo", 0666), 0);
  put("huge", "");
  ASSERT_EQ(::truncate("huge", int64_t{3} << 30), 0);  // sparse: nothing is written
  for (const char* path : {"fifo", "huge"}) {
    ASSERT_TRUE(writeIfChanged(path, "a\n")) << path;
    Str text;
    EXPECT_EQ(readRegularFile(path, text, 100), FileRead::kRead) << path;
    EXPECT_EQ(text, "a\n") << path;
  }
}
