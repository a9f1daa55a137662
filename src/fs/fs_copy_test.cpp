#include "fs/fs_copy.h"

#include <gtest/gtest.h>

#include "fs/fs_change.h"
#include "fs/fs_query.h"
#include "in_temp_dir.h"

using FsCopy = InTempDir;

namespace {
Str content(const Str& path) {
  Str t;
  readTextFile(path, t);
  return t;
}
}  // namespace

TEST_F(FsCopy, CopyCarriesTimeAndBits) {
  put("src", "hello");
  ASSERT_EQ(::chmod("src", 0750), 0);
  age("src", 1234);
  EXPECT_TRUE(copyFile("src", "dst"));
  EXPECT_EQ(content("dst"), "hello");
  EXPECT_EQ(mtimeOf("dst"), 1234LL * 1'000'000'000);
  struct stat st;
  ASSERT_EQ(::stat("dst", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
  dir("into");
  EXPECT_TRUE(copyFile("src", "into/"));
  EXPECT_EQ(content("into/src"), "hello");
  EXPECT_TRUE(copyFile("src", "a/b/c", "p"));
  EXPECT_EQ(content("a/b/c"), "hello");
  EXPECT_TRUE(copyFile("src", "dst", "a"));
  EXPECT_EQ(content("dst"), "hellohello");
}

TEST_F(FsCopy, CopyRefusals) {
  dir("d");
  put("f", "data");
  EXPECT_FALSE(copyFile("d", "x"));
  EXPECT_FALSE(copyFile("", "x"));
  EXPECT_FALSE(copyFile("f", ""));
  EXPECT_FALSE(copyFile("f/", "x"));
  EXPECT_FALSE(copyFile("missing", "x"));
  EXPECT_FALSE(copyFile("f", "no/parent"));
  EXPECT_TRUE(copyFile("f", "f"));
  EXPECT_TRUE(copyFile("f", "./d/../f")) << "the same file under another name";
  EXPECT_EQ(content("f"), "data") << "copying a file onto itself must not truncate it";
}

TEST_F(FsCopy, CopyIfChangedKeepsTimeOfEqualTarget) {
  put("a", "same");
  put("b", "same");
  age("b", 1000);
  EXPECT_TRUE(copyIfChanged("a", "b"));
  EXPECT_EQ(mtimeOf("b"), 1000LL * 1'000'000'000);
  put("a", "other");
  age("a", 3000);
  EXPECT_TRUE(copyIfChanged("a", "b"));
  EXPECT_EQ(content("b"), "other");
  EXPECT_EQ(mtimeOf("b"), 3000LL * 1'000'000'000);
  EXPECT_TRUE(sameContent("a", "b"));
  put("c", "otheR");
  EXPECT_FALSE(sameContent("a", "c"));
  EXPECT_FALSE(sameContent("a", "missing"));
}

TEST_F(FsCopy, MoveAndMoveIfChanged) {
  put("m", "move me");
  age("m", 1500);
  EXPECT_TRUE(moveFile("m", "sub/m2", "p"));
  EXPECT_FALSE(exists("m"));
  EXPECT_EQ(content("sub/m2"), "move me");
  EXPECT_EQ(mtimeOf("sub/m2"), 1500LL * 1'000'000'000);
  put("n", "move me");
  EXPECT_TRUE(moveIfChanged("n", "sub/m2"));
  EXPECT_FALSE(exists("n"));
  EXPECT_FALSE(moveFile("sub/m2", "/dev/null"));
  EXPECT_FALSE(moveFile("missing", "x"));
}

TEST_F(FsCopy, MoveAcrossFileSystems) {
  // /dev/shm is a separate tmpfs on Linux; skip where it is not.
  struct stat here, shm;
  if (::stat("/dev/shm", &shm) != 0 || ::stat(".", &here) != 0 || here.st_dev == shm.st_dev)
    GTEST_SKIP() << "no second file system to move across";
  put("x", "across");
  const Str target = "/dev/shm/kw-move-test-" + std::to_string(::getpid());
  EXPECT_TRUE(moveFile("x", target));
  EXPECT_FALSE(exists("x"));
  EXPECT_EQ(content(target), "across");
  removePath(target);
}

TEST_F(FsCopy, LinksAreCopiedAsLinks) {
  put("t", "target");
  link("t", "l");
  EXPECT_TRUE(copyAny("l", "l2"));
  EXPECT_TRUE(isLink("l2"));
  EXPECT_EQ(content("l2"), "target");
  EXPECT_TRUE(copyAny("l", "l2")) << "an existing link at the target is replaced";
  EXPECT_TRUE(moveAny("l", "d/l3", "p"));
  EXPECT_FALSE(exists("l", false));
  EXPECT_TRUE(isLink("d/l3"));
  EXPECT_FALSE(copyLink("t", "x")) << "not a link";
}

TEST_F(FsCopy, ConcatFilesLineEnds) {
  put("crlf", "a\r\nb\r\n");
  put("lf", "c\nd\n");
  put("cr", "e\rf\r");
  EXPECT_TRUE(concatFiles("crlf|lf", "out1"));
  EXPECT_EQ(content("out1"), "a\nb\nc\nd\n");
  EXPECT_TRUE(concatFiles("crlf", "out2"));
  EXPECT_EQ(content("out2"), "a\r\nb\r\n");
  EXPECT_TRUE(concatFiles("cr|lf", "out3", "", "\r\n"));
  EXPECT_EQ(content("out3"), "e\r\nf\r\nc\r\nd\r\n");
  EXPECT_FALSE(concatFiles("lf|missing|cr", "x/out4", "p"));
  EXPECT_EQ(content("x/out4"), "c\nd\ne\nf\n") << "the readable inputs are still joined";
}
