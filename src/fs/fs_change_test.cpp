#include "fs/fs_change.h"

#include <gtest/gtest.h>

#include "fs/fs_query.h"
#include "in_temp_dir.h"

using FsChange = InTempDir;

TEST_F(FsChange, MakeDirAndDirs) {
  EXPECT_TRUE(makeDir("a"));
  EXPECT_TRUE(makeDir("a")) << "an existing directory is success";
  put("f");
  EXPECT_FALSE(makeDir("f"));
  EXPECT_TRUE(makeDirs("a/b/c"));
  EXPECT_TRUE(isKind("a/b/c", FileKind::Dir));
  EXPECT_TRUE(makeDirs("x//y/z/"));
  EXPECT_TRUE(isKind("x/y/z", FileKind::Dir));
  EXPECT_FALSE(makeDirs("f/sub"));
  EXPECT_TRUE(makeDirs(root() + "/abs/p"));
  EXPECT_TRUE(makeFifo("fifo"));
  EXPECT_TRUE(makeFifo("fifo"));
  EXPECT_FALSE(makeFifo("f"));
}

TEST_F(FsChange, TouchModes) {
  put("f");
  age("f", 1000);
  EXPECT_TRUE(touch("f", 0, TouchMode::NewOnly));
  EXPECT_EQ(mtimeOf("f"), 1000LL * 1'000'000'000) << "NewOnly leaves an existing file alone";
  EXPECT_FALSE(touch("g", 0, TouchMode::ExistingOnly));
  EXPECT_FALSE(exists("g")) << "ExistingOnly never creates";
  EXPECT_TRUE(touch("f", 2'000'000'000'123, TouchMode::ExistingOnly));
  EXPECT_EQ(mtimeOf("f"), 2'000'000'000'123);
  EXPECT_TRUE(touch("new", 5'000'000'000));
  EXPECT_EQ(mtimeOf("new"), 5'000'000'000);
  EXPECT_FALSE(touch("deep/er/file"));
  EXPECT_TRUE(touchMakeDirs("deep/er/file", 7'000'000'000));
  EXPECT_EQ(mtimeOf("deep/er/file"), 7'000'000'000);
  link("f", "lf");
  EXPECT_TRUE(touch("lf", 9'000'000'000, TouchMode::Any, false));
  EXPECT_EQ(mtimeOf("lf", false), 9'000'000'000);
  EXPECT_EQ(mtimeOf("f"), 2'000'000'000'123) << "the link's own time only";
}

TEST_F(FsChange, SetExecutable) {
  put("s");
  ASSERT_EQ(::chmod("s", 0640), 0);
  EXPECT_TRUE(setExecutable("s", ExecBits::Set, true));
  EXPECT_TRUE(isKind("s", FileKind::Executable));
  struct stat st;
  ASSERT_EQ(::stat("s", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0751u);
  EXPECT_TRUE(setExecutable("s", ExecBits::Clear, true));
  EXPECT_FALSE(isKind("s", FileKind::Executable));
  EXPECT_FALSE(setExecutable("missing", ExecBits::Set));
}

TEST_F(FsChange, RemovePathRefusesRootsAndKeepsLinkTargets) {
  for (const char* p : {"", ".", "..", "./", "../", "/", "\\", "C:", "C:/"}) {
    EXPECT_TRUE(isRootLike(p)) << p;
    EXPECT_FALSE(removePath(p)) << p;
  }
  EXPECT_TRUE(exists(".")) << "nothing was touched";
  EXPECT_TRUE(removePath("missing"));
  put("f");
  EXPECT_TRUE(removePath("f"));
  dir("d");
  put("d/x");
  EXPECT_FALSE(removePath("d")) << "a directory with contents stays";
  dir("target");
  put("target/keep");
  link("target", "ln");
  EXPECT_TRUE(removePath("ln/"));
  EXPECT_TRUE(exists("target/keep"));
  EXPECT_FALSE(exists("ln", false));
}

TEST_F(FsChange, RemoveTreeStaysInsideTheTree) {
  dir("outside");
  put("outside/keep");
  dir("t");
  dir("t/a");
  dir("t/a/b");
  put("t/a/b/f");
  put("t/.hidden");
  put("t/-dash");
  put("t/name with\nnewline");
  link("../../outside", "t/a/escape");
  link(root() + "/outside/keep", "t/file-link");
  EXPECT_TRUE(removeTree("t"));
  EXPECT_FALSE(exists("t", false));
  EXPECT_TRUE(exists("outside/keep"));
  EXPECT_TRUE(removeTree("gone"));
  EXPECT_FALSE(removeTree("."));
  EXPECT_FALSE(removeTree("/"));
}

TEST_F(FsChange, RemovalsRefuseDotComponentsAtTheEnd) {
  dir("a");
  dir("a/b");
  put("a/b/f");
  put("top");
  for (const char* p : {"a/b/..", "a/..", "a/b/../..", "a/.", "a/b/./", "a/b/..//"}) {
    EXPECT_TRUE(endsInDotComponent(p)) << p;
    EXPECT_FALSE(removeTree(p)) << p;
    EXPECT_FALSE(removePath(p)) << p;
  }
  EXPECT_TRUE(exists("a/b/f") && exists("top")) << "nothing was removed";
  EXPECT_FALSE(endsInDotComponent("a/..b"));
  EXPECT_FALSE(endsInDotComponent("a/.hidden"));
  EXPECT_TRUE(removeTree("a/./b")) << "a dot inside the path is fine";
  EXPECT_FALSE(exists("a/b"));
}

TEST_F(FsChange, DeepTreeWithoutRecursion) {
  std::string p = "deep";
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(makeDir(p));
    p += "/d";
  }
  EXPECT_TRUE(removeTree("deep"));
  EXPECT_FALSE(exists("deep", false));
}

TEST_F(FsChange, LongNamesAndPaths) {
  const std::string name255(255, 'n');
  EXPECT_TRUE(touch(name255));
  EXPECT_TRUE(removePath(name255));
  EXPECT_FALSE(touch(std::string(256, 'n'))) << "the file system refuses, nothing crashes";
  std::string p = ".";
  while (p.size() < 4000) p += "/" + std::string(100, 'p');
  EXPECT_TRUE(makeDirs(p));
  EXPECT_TRUE(touch(p + "/f"));
  EXPECT_TRUE(removeTree("./" + std::string(100, 'p')));
  EXPECT_FALSE(makeDirs(p + p)) << "beyond the path limit it fails cleanly";
  EXPECT_FALSE(changeDir(std::string_view("a\0b", 3)));
  EXPECT_TRUE(changeDir("", true));
  EXPECT_FALSE(changeDir("", false));
}
