#include "runtime/path_text.h"

#include <gtest/gtest.h>

TEST(PathNormalise, Table) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case& c : {
           Case{"a\\b//c", "a/b/c"},
           Case{"x/a/../b", "x/b"},
           Case{"a/../b", "b"},
           Case{"../x", "../x"},
           Case{"./x", "x"},
           Case{"/a/..", "/"},
           Case{"/", "/"},
           Case{".", "."},
           Case{"./", "./"},
           Case{"..", ".."},
           Case{"../", "../"},
           Case{"/../x", "/../x"},
           Case{"../../x", "../../x"},
           Case{"a/./b", "a/b"},
           Case{"a/.", "a"},
           Case{"a/./", "a/"},
           Case{"x/a/..", "x"},
           Case{"a/b/", "a/b/"},
           Case{"C:\\a\\..\\b", "C:/b"},
           Case{"c::/x", "c:/x"},
           Case{"a/.../..", "a/.../.."},
           Case{"//srv//x", "/srv/x"},
       }) {
    Str p = c.in;
    pathNormalise(p);
    EXPECT_EQ(p, c.out) << "input: " << c.in;
  }
}

TEST(PathJoin, Table) {
  EXPECT_EQ(pathJoin("a/", "/b"), "a/b");
  EXPECT_EQ(pathJoin("", "/b"), "b");
  EXPECT_EQ(pathJoin("a/", ""), "a");
  EXPECT_EQ(pathJoin("a", "b"), "a/b");
  EXPECT_EQ(pathJoin("/", ""), "/");
  EXPECT_EQ(pathJoin("a\\", "b"), "a\\b");
}

TEST(PathParts, DirBaseAndTrailing) {
  struct Case {
    const char* in;
    const char* dir;
    const char* base;
  };
  for (const Case& c : {Case{"a/b/c", "a/b/", "c"}, Case{"c", "./", "c"}, Case{"a/b/", "a/", "b"},
                        Case{"", "./", ""}, Case{"./", "./", ""}, Case{"/a", "/", "a"},
                        Case{"/", "/", ""}, Case{"a//b", "a/", "b"}, Case{"C:x", "./", "x"}}) {
    Str dir, base;
    pathSplit(c.in, dir, base);
    EXPECT_EQ(dir, c.dir) << "input: " << c.in;
    EXPECT_EQ(base, c.base) << "input: " << c.in;
  }
  Str p = "a///";
  pathStripTrailing(p);
  EXPECT_EQ(p, "a");
  p = "C:/";
  pathStripTrailing(p);
  EXPECT_EQ(p, "C:/") << "the separator after a drive stays";
  p = "a";
  pathEnsureTrailing(p);
  EXPECT_EQ(p, "a/");
  p = "";
  pathEnsureTrailing(p);
  EXPECT_EQ(p, "");
}

TEST(PathKind, AbsoluteAndRelative) {
  EXPECT_TRUE(pathIsAbsolute("/x"));
  EXPECT_TRUE(pathIsAbsolute("\\x"));
  EXPECT_TRUE(pathIsAbsolute("C:/x"));
  EXPECT_FALSE(pathIsAbsolute("C:x"));
  EXPECT_FALSE(pathIsAbsolute("./x"));
  EXPECT_FALSE(pathIsAbsolute(""));
  EXPECT_TRUE(pathIsRelative(""));
  EXPECT_TRUE(pathIsRelative("x/y"));
  EXPECT_FALSE(pathIsRelative("/x"));
}
