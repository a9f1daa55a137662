#include "config/conf_line.h"

#include <gtest/gtest.h>

TEST(ParseConfLine, Table) {
  struct Case {
    const char* line;
    bool complete;
    const char* name;
    const char* op;
    const char* value;
  };
  for (const Case& c : {
           Case{"X = a b  # note", false, "X", "=", "a b"},
           Case{"X = 'a b' # note", true, "X", "=", "a b"},
           Case{"X = /usr/bin", false, "X", "=", "/usr/bin"},
           Case{"X = '/usr/bin'", true, "X", "=", "/usr/bin"},
           Case{"X = -12.5 # n", true, "X", "=", "-12.5"},
           Case{"X = \"'a'\"", false, "X", "=", ""},
           Case{"X =", true, "X", "=", ""},
           Case{"X = ident_1 // c", true, "X", "=", "ident_1"},
           Case{"  Y += b", true, "Y", "+=", "b"},
           Case{"X *= 1", true, "X", "*=", "1"},
           Case{"X %=a", true, "X", "%=", "a"},
           Case{"echo hello # hi", true, "echo", "cmd", "echo hello # hi"},
           Case{"echo -=-=-", true, "echo", "cmd", "echo -=-=-"},
           Case{"varsDump", true, "varsDump", "cmd", "varsDump"},
           Case{"include  'a b.conf'", true, "include", "inc", "a b.conf"},
           Case{"-include x.conf # not a comment", true, "-include", "inc",
                "x.conf # not a comment"},
           Case{"include\tx", true, "include", "cmd", "include\tx"},
           Case{"[section]", false, "", "", ""},
           Case{"1X = 2", false, "", "", ""},
           Case{"X = 'open", false, "X", "=", ""},
           Case{"X = \"a\nb\"", true, "X", "=", "a\nb"},
           Case{"X = 'it''s'", false, "X", "=", "it''s"},
       }) {
    ConfLine l;
    EXPECT_EQ(parseConfLine(c.line, "L", l), c.complete) << c.line;
    EXPECT_EQ(l.name, c.name) << c.line;
    EXPECT_EQ(l.op, c.op) << c.line;
    if (c.complete || l.multiWord) {
      EXPECT_EQ(l.value, c.value) << c.line;
    }
  }
}

TEST(ParseConfLine, ModeVAcceptsMultiWordValues) {
  ConfLine l;
  ASSERT_TRUE(parseConfLine("X = a b  # note", "v", l));
  EXPECT_TRUE(l.multiWord);
  EXPECT_TRUE(l.hasComment);
  EXPECT_EQ(l.value, "a b");
  ASSERT_TRUE(parseConfLine("X = \"a b\" c", "v", l));
  EXPECT_EQ(l.value, "\"a b\" c");
  ASSERT_TRUE(parseConfLine("X = 'x # y' z # q", "v", l));
  EXPECT_EQ(l.value, "'x # y' z") << "a quote keeps a # inside the value";
  ConfLine bad;
  EXPECT_FALSE(parseConfLine("X = \"'a'\"", "L", bad));
  EXPECT_TRUE(bad.badQuote);
}

TEST(ReadLogicalLine, QuotesSpanLinesAndNoiseIsSkipped) {
  const std::string_view text = "# c\n\nA = \"x\r\n// gone\n\ny\"\rB = 1\n  C = 'open\n";
  size_t pos = 0;
  int64_t lineNo = 0;
  Str line;
  bool incomplete = false;
  ASSERT_TRUE(readLogicalLine(text, pos, lineNo, "L", line, incomplete));
  EXPECT_EQ(line, "A = \"x\ny\"");
  EXPECT_EQ(lineNo, 6);
  ASSERT_TRUE(readLogicalLine(text, pos, lineNo, "L", line, incomplete));
  EXPECT_EQ(line, "B = 1");
  ASSERT_TRUE(readLogicalLine(text, pos, lineNo, "L", line, incomplete));
  EXPECT_TRUE(incomplete) << "a quote left open at the end";
  EXPECT_FALSE(readLogicalLine(text, pos, lineNo, "L", line, incomplete));
  pos = 0;
  ASSERT_TRUE(readLogicalLine("X = 'a\\'b'\n", pos, lineNo, "L", line, incomplete));
  EXPECT_FALSE(incomplete) << "a backslash makes the next quote ordinary";
}
