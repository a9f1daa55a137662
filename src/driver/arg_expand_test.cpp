#include "driver/arg_expand.h"

#include <gtest/gtest.h>

#include "fresh_state.h"
#include "runtime/text_file.h"

namespace {

// Expanded arguments, or {"<failed>"} when the expansion fails.
StrVec expand(const StrVec& in) {
  bool nonOption = false;
  StrVec out;
  if (!expandArgs(in, nonOption, out)) return {"<failed>"};
  return out;
}

}  // namespace

TEST(ExpandArgs, OneDashGroups) {
  FreshState fresh;
  struct Case {
    StrVec in;
    StrVec out;
  };
  for (const Case& c : {
           Case{{"-ab"}, {"-a", "-b"}},
           Case{{"-vq"}, {"-v", "-q"}},
           Case{{"-j8"}, {"-j", "8"}},
           Case{{"-j12"}, {"-j", "12"}},
           Case{{"-5"}, {"-5"}},
           Case{{"-5x"}, {"<failed>"}},
           Case{{"-."}, {"-."}},
           Case{{"-", "x"}, {"-", "x"}},
           Case{{"--long"}, {"--long"}},
           Case{{"--", "-ab", "-@"}, {"--", "-ab", "-@"}},
           Case{{"-@"}, {"<failed>"}},
           Case{{"-a@x", "f"}, {"<failed>"}},
           Case{{"\"open"}, {"<failed>"}},
           Case{{"'ok'"}, {"'ok'"}},
           Case{{"\""}, {"\""}},
           Case{{""}, {""}},
       }) {
    EXPECT_EQ(expand(c.in), c.out) << "first input: " << c.in[0];
  }
}

TEST(ExpandArgs, EachFailureSaysWhy) {
  FreshState fresh;
  TempDir dir;
  const Str self = dir.file("self.args");
  ASSERT_TRUE(writeTextFile(self, "-v -@ " + self));
  struct Case {
    StrVec in;
    Str message;
  };
  for (const Case& c : {
           Case{{"-5x"}, "Wrong option group '-5x': a number must stand alone"},
           Case{{"-a@x", "f"}, "Wrong option group '-a@x': '@' must come last"},
           Case{{"\"open"}, "Unbalanced quote in the argument '\"open'"},
           Case{{"-v", "-@"}, "'-@' needs an argument file after it"},
           Case{{"-@", dir.file("missing")},
                "Cannot read the argument file '" + dir.file("missing") +
                    "': No such file or directory"},
           Case{{"-@", self}, "The argument file '" + self + "' includes itself"},
       }) {
    FdCapture err;
    EXPECT_EQ(expand(c.in), StrVec{"<failed>"}) << c.in[0];
    EXPECT_NE(err.text().find(c.message), std::string::npos) << err.text();
  }
}

TEST(SplitArgText, QuotesStayInWords) {
  EXPECT_EQ(splitArgText(" -v \"a b\"\t'c d'\ne\\ f "),
            (StrVec{"-v", "\"a b\"", "'c d'", "e\\ f"}));
  EXPECT_EQ(splitArgText("x 'open y z"), (StrVec{"x"})) << "an open quote drops the rest";
  EXPECT_TRUE(splitArgText(" \r\n ").empty());
}

TEST(ExpandArgs, ArgumentFiles) {
  FreshState fresh;
  TempDir dir;
  const Str inner = dir.file("inner.args"), outer = dir.file("outer.args");
  ASSERT_TRUE(writeTextFile(inner, "-q 'two words'\n"));
  ASSERT_TRUE(writeTextFile(outer, "-vj4 -@ " + inner + " \"x y\"\n"));
  EXPECT_EQ(expand({"-@", outer, "goal"}),
            (StrVec{"-v", "-j", "4", "-q", "'two words'", "\"x y\"", "goal"}));
  EXPECT_EQ(expand({"-v@", inner}), (StrVec{"-v", "-q", "'two words'"}));
  EXPECT_EQ(expand({"-@", dir.file("missing")}), StrVec{"<failed>"});
}

TEST(ExpandArgs, SelfIncludingFilesFailInsteadOfLooping) {
  FreshState fresh;
  TempDir dir;
  const Str a = dir.file("a.args"), b = dir.file("b.args");
  ASSERT_TRUE(writeTextFile(a, "-v -@ " + b));
  ASSERT_TRUE(writeTextFile(b, "-q -@ " + dir.path() + "/./a.args"));
  EXPECT_EQ(expand({"-@", a}), StrVec{"<failed>"});
}

TEST(ExpandArgs, NonOptionModeCarriesThroughFiles) {
  FreshState fresh;
  TempDir dir;
  ASSERT_TRUE(writeTextFile(dir.file("f"), "-- -x"));
  bool nonOption = false;
  StrVec out;
  ASSERT_TRUE(expandArgs({"-@", dir.file("f"), "-ab"}, nonOption, out));
  EXPECT_TRUE(nonOption);
  EXPECT_EQ(out, (StrVec{"--", "-x", "-ab"}));
}

TEST(ExpandArgs, HugeAndOddBytes) {
  FreshState fresh;
  const Str big(100 * 1024, 'g');
  EXPECT_EQ(expand({big}), StrVec{big});
  const Str odd = "\xff\xfe-\x80";
  EXPECT_EQ(expand({odd, "-\xc3\xa4"}), (StrVec{odd, "-\xc3", "-\xa4"}));
}
