#include "patterns/path_expand.h"

#include <gtest/gtest.h>

#include "in_temp_dir.h"

using PathExpand = InTempDir;

TEST_F(PathExpand, LiteralsWildcardsAndForms) {
  dir("a");
  dir("a/x");
  dir("b");
  put("a/one.c");
  put("a/two.h");
  put("a/x/Makefile");
  put("b/three.c");
  EXPECT_EQ(expandPathPatterns("*/*.c|b/three.c|missing"), "a/one.c\nb/three.c\n");
  EXPECT_EQ(expandPathPatterns("./a/../b/*", '|'), "b/three.c|");
  EXPECT_EQ(expandPathPatterns("*/Makefile"), "a/Makefile\nb/Makefile\n")
      << "a last component without wildcards is not checked";
  EXPECT_EQ(expandPathPatterns("a/*"), "a/one.c\na/two.h\na/x/\n");
  EXPECT_EQ(expandPathPatterns("a/O*.C"), "a/one.c\n") << "letters fold in wildcard components";
  StrVec v;
  EXPECT_TRUE(expandPathPatterns(StrVec{"b/*", "a/*.c\r\na/*.c"}, v));
  EXPECT_EQ(v, (StrVec{"a/one.c", "b/three.c"}));
  EXPECT_EQ(expandPathPatternsSet("q*/*").size(), 0u);
  EXPECT_EQ(expandPathPatterns(root() + "/a/*.h"), root() + "/a/two.h\n");
}
