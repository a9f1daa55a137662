#include "goals/dep_file.h"

#include <gtest/gtest.h>

#include <string>

namespace {

StrVec prereqs(std::string_view text, std::string_view out = "/b/o.o") {
  StrVec p;
  Str why;
  EXPECT_TRUE(depPrerequisites(text, out, "/b", p, why)) << why << "\ninput: " << text;
  return p;
}

Str failure(std::string_view text, std::string_view out = "/b/o.o") {
  StrVec p;
  Str why;
  EXPECT_FALSE(depPrerequisites(text, out, "/b", p, why)) << "input: " << text;
  return why;
}

// NAME as the compilers write it into a dependency file: what the reader must
// take back.
Str depEscape(std::string_view name) {
  Str out;
  size_t backslashes = 0;
  for (char c : name) {
    if (c == ' ' || c == '\t') {
      // The backslashes before a blank are doubled, then the blank escaped.
      out.append(backslashes, '\\');
      out.push_back('\\');
    } else if (c == '#') {
      out.push_back('\\');
    } else if (c == '$') {
      out.push_back('$');
    }
    out.push_back(c);
    backslashes = c == '\\' ? backslashes + 1 : 0;
  }
  return out;
}

}  // namespace

TEST(DepFile, CompilerEscapes) {
  struct Case {
    const char* text;
    StrVec prerequisites;
  };
  for (const Case& c : {
           Case{"o.o: a.c b.h\n", {"/b/a.c", "/b/b.h"}},
           Case{"o.o: a.c \\\n  /i/x.h \\\n  y.h\n", {"/b/a.c", "/i/x.h", "/b/y.h"}},
           Case{"o.o: a.c \\\r\n  y.h\r\n", {"/b/a.c", "/b/y.h"}},
           Case{"o.o: my\\ hdr.h /p/with\\ two\\ blanks.h\n",
                {"/b/my hdr.h", "/p/with two blanks.h"}},
           Case{"o.o: a\\\ttab.h\n", {"/b/a\ttab.h"}},
           Case{"o.o: \\#hash.h cost$$.h lone$.h\n", {"/b/#hash.h", "/b/cost$.h", "/b/lone$.h"}},
           Case{"o.o: back\\\\\\ slash.h end\\\\ x.h\n",
                {"/b/back\\ slash.h", "/b/end\\", "/b/x.h"}},
           Case{"o.o: win\\dir\\a.h a\\\\\\#b.h\n", {"/b/win\\dir\\a.h", "/b/a\\\\#b.h"}},
           Case{"o.o: c:/x/a.h a:b.h\n", {"/b/c:/x/a.h", "/b/a:b.h"}},
           Case{"o.o:\\\n a.h\n", {"/b/a.h"}},
           Case{"o.o: a.c # a comment\n# another\n\n", {"/b/a.c"}},
           Case{"/b/o.o other.d: a.c\n", {"/b/a.c"}},
           Case{"o.o: a.c\no.o: b.h a.c\n", {"/b/a.c", "/b/b.h"}},
           Case{"o.o: a.c a.h\n\na.h:\n", {"/b/a.c", "/b/a.h"}},
           Case{"../b/o.o: ../src/a.c\n", {"/src/a.c"}},
           Case{"o.o:\n", {}},
       })
    EXPECT_EQ(prereqs(c.text), c.prerequisites) << "input: " << c.text;
}

TEST(DepFile, DamageIsAnError) {
  struct Case {
    std::string text;
    const char* why;
  };
  const std::string longName(kDepNameMaxBytes + 1, 'n');
  std::string longLine = "o.o:";
  while (longLine.size() <= kDepLineMaxBytes) longLine += " a.h";
  for (const Case& c : {
           Case{"", "no rule for /b/o.o"},
           Case{"\n\n", "no rule for /b/o.o"},
           Case{"other.o: a.c\n", "no rule for /b/o.o"},
           Case{"o.o a.c\n", "line 1: no ':' after 'o.o'"},
           Case{"o.o: a.c\n\x01\x7f garbage\n", "line 2: no ':' after '?\?'"},
           Case{"o.o: a.c\n: b.h\n", "line 2: ':' without a target"},
           Case{"o.o: a.c: b.h\n", "line 1: a second ':'"},
           Case{std::string("o.o: a\0.c\n", 10), "line 1: holds a NUL byte"},
           Case{"o.o: a.c \\\n b.h", "line 2: ends without a line end"},
           Case{"o.o: a.c \\\n", "line 2: ends in a line continuation"},
           Case{"o.o: " + longName + "\n", "line 1: a name longer than 4096 bytes"},
           Case{longLine + "\n", "line 1: longer than 1048576 bytes"},
       })
    EXPECT_EQ(failure(c.text), c.why) << "input: " << c.text.substr(0, 60);
}

TEST(DepFile, EscapedNamesReadBack) {
  for (const char* name : {"plain.h", "my hdr.h", "tab\there.h", "#x.h", "a$b.h", "a\\ b.h",
                           "a\\\\ b.h", "a\\#b", "C:/x.h", "a:b", "a: b"}) {
    const Str text = "o.o: " + depEscape(name) + "\n";
    std::vector<DepRule> rules;
    Str why;
    ASSERT_TRUE(parseDepText(text, rules, why)) << why << "\nname: " << name;
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].prerequisites, StrVec{name}) << "written: " << text;
  }
}
