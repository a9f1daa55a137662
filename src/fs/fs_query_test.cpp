#include "fs/fs_query.h"

#include <gtest/gtest.h>

#include "driver/app_state.h"
#include "in_temp_dir.h"

using FsQuery = InTempDir;

TEST_F(FsQuery, KindsInBothLinkVariants) {
  put("f");
  dir("d");
  link("d", "ld");
  link("missing", "dangling");
  ASSERT_EQ(::mkfifo("p", 0644), 0);
  EXPECT_EQ(kindOf("f"), FileKind::File);
  EXPECT_EQ(kindOf("d"), FileKind::Dir);
  EXPECT_EQ(kindOf("ld"), FileKind::Dir);
  EXPECT_EQ(kindOf("ld", false), FileKind::Link);
  EXPECT_EQ(kindOf("p"), FileKind::Fifo);
  EXPECT_EQ(kindOf("dangling"), FileKind::None);
  EXPECT_TRUE(exists("dangling", false));
  EXPECT_FALSE(exists("dangling"));
  EXPECT_FALSE(exists(""));
  EXPECT_TRUE(isLink("ld"));
  EXPECT_TRUE(isKind("d", FileKind::Dir));
  EXPECT_FALSE(isKind("f", FileKind::Executable));
  ASSERT_EQ(::chmod("f", 0755), 0);
  EXPECT_TRUE(isKind("f", FileKind::Executable));
  EXPECT_FALSE(exists(std::string_view("f\0g", 3))) << "a NUL byte never names a shorter path";
}

TEST(FileKinds, LettersReadBackAsTheirKinds) {
  for (const FileKind k :
       {FileKind::File, FileKind::Dir, FileKind::Link, FileKind::Fifo, FileKind::CharDevice,
        FileKind::BlockDevice, FileKind::Socket, FileKind::Other, FileKind::Executable})
    EXPECT_EQ(kindFromLetter(kindLetter(k)), k) << kindLetter(k);
  EXPECT_EQ(kindLetter(FileKind::File), 'F') << "the letter records were written with";
  EXPECT_EQ(kindFromLetter('Q'), FileKind::None);
  EXPECT_EQ(kindFromLetter(0), FileKind::None);
}

TEST_F(FsQuery, ReadInfoOfLinkAndTarget) {
  put("t", "12345");
  age("t", 1000);
  link("t", "l");
  const FileInfo fi = readInfo("l");
  EXPECT_EQ(fi.type, FileKind::Link);
  EXPECT_EQ(fi.targetType, FileKind::File);
  EXPECT_EQ(fi.targetSize, 5);
  EXPECT_EQ(fi.targetMtime, 1000ull * 1'000'000'000);
  const FileInfo missing = readInfo("nope");
  EXPECT_EQ(missing.type, FileKind::None);
  EXPECT_EQ(missing.mtime, 0u);
}

TEST_F(FsQuery, CompareTimesAndSizes) {
  put("old", "1");
  put("new", "22");
  age("old", 1000);
  age("new", 2000);
  EXPECT_EQ(compareMtime("old", "new"), -1);
  EXPECT_EQ(compareMtime("new", "old"), 1);
  EXPECT_EQ(compareMtime("new", "new"), 0);
  EXPECT_EQ(compareMtime("new", ""), 1);
  EXPECT_EQ(compareMtime("new", "missing"), 1);
  EXPECT_EQ(compareMtime("missing", "missing2"), 0);
  EXPECT_EQ(compareMtime("missing", "new"), -1);
  EXPECT_EQ(compareSize("new", "old"), 1);
  EXPECT_EQ(sizeAndMtime("new"), (std::pair<int64_t, int64_t>{2, 2000LL * 1'000'000'000}));
  EXPECT_EQ(sizeAndMtime("missing"), (std::pair<int64_t, int64_t>{0, 0}));
  EXPECT_EQ(sizeOf("new"), 2);
  EXPECT_EQ(mtimeOf("missing"), 0);
}

// Looked up from a directory handle kept between calls, every answer must
// be the one of a plain stat: the same directory twice, another one, a
// directory that went away, a link, a name without a directory.
TEST_F(FsQuery, SiblingStatsAnswerAsAPlainStat) {
  dir("a");
  dir("b");
  put("a/one", "1");
  put("a/two", "22");
  put("b/three", "333");
  put("top", "4444");
  link("a/two", "b/link");
  dir("gone");
  put("gone/x", "5");
  SiblingStats stats;
  for (const char* p : {"a/one", "a/two", "a/missing", "b/three", "b/link", "a/one", "top",
                        "gone/x", "nodir/x", "a/"}) {
    EXPECT_EQ(stats.sizeAndMtime(p), sizeAndMtime(p)) << p;
    if (std::string(p) == "gone/x") {
      ASSERT_EQ(::unlink("gone/x"), 0);
      ASSERT_EQ(::rmdir("gone"), 0);
      EXPECT_EQ(stats.sizeAndMtime(p), (std::pair<int64_t, int64_t>{0, 0}))
          << "removed with its dir";
    }
  }
}

TEST_F(FsQuery, PathsAndExecutables) {
  dir("bin");
  put("bin/tool", "#!/bin/sh\n");
  ASSERT_EQ(::chmod("bin/tool", 0755), 0);
  EXPECT_EQ(startDir(), root()) << "captured when first asked";
  ASSERT_EQ(::chdir("bin"), 0);
  EXPECT_EQ(startDir(), root()) << "and kept";
  ASSERT_EQ(::chdir(".."), 0);
  EXPECT_EQ(realPath("bin/../bin/tool"), root() + "/bin/tool");
  EXPECT_FALSE(realPath("nope").has_value());
  EXPECT_EQ(findInPath("bin/tool"), root() + "/bin/tool");
  EXPECT_EQ(findInPath(root() + "/bin/tool"), root() + "/bin/tool");
  EXPECT_EQ(findInPath("sh").empty(), false);
  EXPECT_EQ(findInPath("no-such-tool-here"), "");
  app().fs.startDir = origin();  // the test binary may have been started by a relative path
  EXPECT_FALSE(ownExePath().empty());
  EXPECT_EQ(ownExeDir().back(), '/');
  EXPECT_EQ(firstExisting("", "a|bin/tool|bin"), "bin/tool");
  EXPECT_EQ(firstExisting("", "a|bin/tool|bin", FileKind::Dir), "bin");
  EXPECT_EQ(firstExisting("x|bin", "tool"), "bin/tool");
  EXPECT_EQ(firstExisting("x", "tool"), "");
  const std::string longPath(5000, 'a');
  EXPECT_FALSE(realPath(longPath).has_value());
}
