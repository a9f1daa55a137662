#include "runtime/text.h"

#include <gtest/gtest.h>

#include <cstdio>

TEST(ShellQuote, Table) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case& c : {
           Case{"", "''"},
           Case{"x", "x"},
           Case{"\"", "'\"'"},
           Case{"'", "\"'\""},
           Case{"|", "'|'"},
           Case{"it's", "\"it's\""},
           Case{"a b", "'a b'"},
           Case{"x=1", "x=1"},
           Case{"say \"hi\"", "'say \"hi\"'"},
           Case{"'already'", "'already'"},
           Case{"X='a b'", "X='a b'"},
           Case{"X=\"a b\"", "X=\"a b\""},
           Case{"it's \"x\"", "'it\\'s \\\"x\\\"'"},
           Case{"a;b", "'a;b'"},
           Case{"/usr/bin/cc", "/usr/bin/cc"},
       }) {
    EXPECT_EQ(shellQuote(c.in), c.out) << "word: " << c.in;
  }
}

TEST(Unquote, MatchingQuotesOnly) {
  EXPECT_EQ(unquote("'a'"), "a");
  EXPECT_EQ(unquote("\"a b\""), "a b");
  EXPECT_EQ(unquote("'a\""), "'a\"");
  EXPECT_EQ(unquote("'"), "'");
  EXPECT_EQ(unquote("''"), "");
  EXPECT_EQ(unquote("|a|", "|"), "a");
}

TEST(Trim, DefaultAndExplicitSets) {
  EXPECT_EQ(trimBoth(" \t a b \r\n"), "a b");
  EXPECT_EQ(trimStart("  a "), "a ");
  EXPECT_EQ(trimEnd("  a "), "  a");
  EXPECT_EQ(trimBoth("xxaxx", "x"), "a");
  EXPECT_EQ(trimBoth("   "), "");
}

TEST(Contains, EmptySidesNeverMatch) {
  EXPECT_TRUE(contains("abc", "bc"));
  EXPECT_FALSE(contains("abc", ""));
  EXPECT_FALSE(contains("", "a"));
  EXPECT_FALSE(contains("ab", "abc"));
  EXPECT_TRUE(equalsNoCase("MiXed", "mixED"));
  EXPECT_FALSE(equalsNoCase("a", "ab"));
}

// The shell itself reads the quoted forms back: every byte must survive.
TEST(ShellWord, TheShellReadsEveryWordBack) {
  const char* words[] = {"plain", "a b",   "$(touch x)", "`id`",     "q\"",     "s'", "'",  "nl\nx",
                         "-dash", "$HOME", "a\\b",       "\xff\xfe", "a|b;c&d", "*",  "~x", ""};
  for (const char* w : words) {
    for (bool dq : {false, true}) {
      const Str arg = dq ? "\"" + shellInDoubleQuotes(w) + "\"" : shellWord(w);
      const Str cmd = "printf '%s' " + arg;
      FILE* p = ::popen(cmd.c_str(), "r");
      ASSERT_NE(p, nullptr);
      Str got;
      char buf[256];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) got.append(buf, n);
      ::pclose(p);
      EXPECT_EQ(got, w) << "command: " << cmd;
    }
  }
}
