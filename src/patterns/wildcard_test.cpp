#include "patterns/wildcard.h"

#include <gtest/gtest.h>

#include <string>

TEST(WpMatch, Table) {
  struct Case {
    const char* name;
    const char* list;
    bool match;
  };
  for (const Case& c : {
           Case{"SRC/Main.C", "src/*.c", true},
           Case{"src/x/y.c", "src/*.c", true},
           Case{"./src/x.c", "src/*", true},
           Case{"./src/x.c", "./src/*", true},
           Case{"src/x.c", "./src/*", false},
           Case{"./../x.c", "x.c", true},
           Case{"", "", true},
           Case{"x", "", false},
           Case{"x", "y|", false},
           Case{"", "|y", true},
           Case{"", "y|", false},
           Case{"y", "x||y", true},
           Case{"", "x||y", true},
           Case{"xyz", "x?z", true},
           Case{"xyz", "x**", true},
           Case{"xz", "x?z", false},
           Case{"a/b", "a?b", true},
           Case{"abc", "ab", false},
           Case{"ab", "abc", false},
           Case{"\xc3\xa4.c", "\xc3\xa4*", true},
           Case{"\xc3\x84.c", "\xc3\xa4*", false},
           Case{"mississippi", "*sip*", true},
           Case{"mississippi", "m*iss*ppi", true},
           Case{"mississippi", "m*x*i", false},
           Case{"a b|c", "a b", false},
           Case{"x.o", "*.c|*.o", true},
           Case{"abab", "*ab", true},
           Case{"aXb", "a*b*", true},
       }) {
    EXPECT_EQ(wpMatch(c.name, c.list), c.match)
        << "name '" << c.name << "' list '" << c.list << "'";
  }
}

TEST(WpMatch, AdversarialStarsStayLinear) {
  std::string pattern;
  for (int i = 0; i < 20; ++i) pattern += "*a";
  pattern += "b";
  const std::string name(4000, 'a');
  EXPECT_FALSE(wpMatch(name, pattern));
  EXPECT_TRUE(wpMatch(name + "b", pattern));
  // A 33,000-byte line must neither recurse deeply nor take long.
  const std::string line(33000, 'x');
  EXPECT_TRUE(wpMatch(line, "*x*x*x*"));
  EXPECT_FALSE(wpMatch(line, "*x*y*x*"));
}

TEST(WpAllow, YesAndNoLists) {
  EXPECT_TRUE(wpAllow("anything", "", ""));
  EXPECT_FALSE(wpAllow("a.o", "*", "*.o"));
  EXPECT_FALSE(wpAllow("a.o", "*.o", "*.o"));
  EXPECT_TRUE(wpAllow("a.c", "*.c", "*.o"));
  EXPECT_FALSE(wpAllow("a.h", "*.c", ""));
  EXPECT_TRUE(wpAllowNamePath("x.c", "src/x.c", "src/*", ""));
  EXPECT_FALSE(wpAllowNamePath("x.c", "build/x.c", "", "build/*"));
  EXPECT_FALSE(wpAllowNamePath(".git", "p/.git/", "", ".git"));
}

TEST(WpMatchAnyDir, Components) {
  EXPECT_TRUE(wpMatchAnyDir("p/.git/q", ".git"));
  EXPECT_FALSE(wpMatchAnyDir("p/../q", ".."));
  EXPECT_FALSE(wpMatchAnyDir("p/./q", "."));
  EXPECT_TRUE(wpMatchAnyDir("", ""));
  EXPECT_FALSE(wpMatchAnyDir("a/b", ""));
  EXPECT_TRUE(wpMatchAnyDir("a\\test\\b", "TEST"));
  EXPECT_TRUE(wpMatchAnyDir("a/build/", "build"));
  EXPECT_TRUE(wpAllowByDirs("src/x.c", "", "build"));
  EXPECT_FALSE(wpAllowByDirs("out/build/x.c", "", "build"));
  EXPECT_FALSE(wpAllowByDirs("src/x.c", "lib", ""));
}

TEST(WpPathBelowDir, Table) {
  struct Case {
    const char* path;
    const char* patterns;
    const char* below;
  };
  for (const Case& c :
       {Case{"include/kv/kv.h", "include", "kv/kv.h"},
        Case{"lib/include/kv/db/x.h", "include", "kv/db/x.h"},
        Case{"include/a/include/b.h", "include", "b.h"}, Case{"lib/zstd.h", "include", "zstd.h"},
        Case{"zstd.h", "include", "zstd.h"}, Case{"include/x.h", "", "x.h"},
        Case{"docs/api/intro.md", "doc|docs", "api/intro.md"},
        Case{"include", "include", "include"}, Case{"/abs/include/x/y.h", "INCLUDE", "x/y.h"},
        Case{"a/../b/c.h", "..", "c.h"}}) {
    EXPECT_EQ(wpPathBelowDir(c.path, c.patterns), c.below) << c.path << " below " << c.patterns;
  }
}

TEST(WpMatchAnyDir, AlternativesWithASlashMatchTheWholePath) {
  struct Case {
    const char* path;
    const char* patterns;
    bool match;
  };
  for (const Case& c :
       {Case{"src/f.h", "src/f.h", true}, Case{"lib/src/f.h", "src/f.h", false},
        Case{"lib/src/f.h", "*/f.h", true}, Case{"f.h", "*/f.h", false},
        Case{"doc/api/x.md", "doc/*|docs/*", true}, Case{"docs", "doc/*|docs/*", false},
        Case{"./doc/x.md", "x|doc/*", true}, Case{"examples/demo.c", "include|examples/*", true},
        Case{"a/b", "a*b", false}}) {
    EXPECT_EQ(wpMatchAnyDir(c.path, c.patterns), c.match) << c.path << " ~ " << c.patterns;
  }
  EXPECT_TRUE(wpAllowByDirs("src/f.h", "include|src/f.h", ""));
  EXPECT_FALSE(wpAllowByDirs("src/f.h", "", "*/f.h"));
}
