#include "config/conf_eval.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/app_state.h"
#include "in_temp_dir.h"

using ::testing::HasSubstr;

namespace {

class ConfRead : public InTempDir {
 protected:
  // Reads FILE holding TEXT; returns the result and keeps the log in log_.
  bool read(const std::string& text, const std::string& file = "t.conf") {
    put(file, text);
    FdCapture err;
    const bool ok = readConfFile(root() + "/" + file);
    log_ = err.text();
    return ok;
  }
  Str var(const char* name) { return app().config.vars.lookup(name); }
  std::string log_;
};

}  // namespace

TEST_F(ConfRead, AssignmentRows) {
  ASSERT_TRUE(
      read("Y = yy\nN = X2\n"
           "X1 = '$Y'\nX2 = $Y\n${N} = 1\nA = a\nA -= b\nB = a\nB += b\nC = 'a/'\nC /= b\n"
           "D = banana\nD %= a\nE = 'a b' # note\nF = -12.5 # n\n-include missing.conf\n"
           "G = \"x\n// dropped\n\ny\"\n"));
  EXPECT_EQ(var("X1"), "$Y");
  EXPECT_EQ(var("X2"), "1") << "${N} = 1 assigns X2 after expansion";
  EXPECT_EQ(var("A"), "a b");
  EXPECT_EQ(var("B"), "ab");
  EXPECT_EQ(var("C"), "a/b");
  EXPECT_EQ(var("D"), "bnn");
  EXPECT_EQ(var("E"), "a b");
  EXPECT_EQ(var("F"), "-12.5");
  EXPECT_EQ(var("G"), "x\ny");
}

TEST_F(ConfRead, RefusedLinesKeepEarlierAssignments) {
  struct Case {
    const char* line;
    const char* message;
  };
  for (const Case& c : {
           Case{"X = a b  # note", "Parse(conf) failed >X = a b  # note<"},
           Case{"X = /usr/bin", "Parse(conf) failed >X = /usr/bin<"},
           Case{"X = \"'a'\"", "Parse(conf) failed >X = \"'a'\"<"},
           Case{"X *= 1", "Unknown operator '*='"},
           Case{"include missing.conf", "Cannot include 'missing.conf'"},
           Case{"[section]", "Parse(conf) failed >[section]<"},
           Case{"__cmd_error__", "Unknown command '__cmd_error__'"},
           Case{"nosuchcommand arg", "Unknown command 'nosuchcommand'"},
       }) {
    FreshState fresh;
    const std::string file = "f" + std::to_string(std::hash<std::string>{}(c.line)) + ".conf";
    EXPECT_FALSE(read("BEFORE = 1\n" + std::string(c.line) + "\nAFTER = 1\n", file)) << c.line;
    EXPECT_THAT(log_, HasSubstr(c.message)) << c.line;
    EXPECT_THAT(log_, HasSubstr("!! | Errors in '" + root() + "/" + file + "'")) << c.line;
    EXPECT_THAT(log_, HasSubstr("at line 2 of")) << c.line;
    EXPECT_EQ(var("BEFORE"), "1") << c.line;
    EXPECT_EQ(var("AFTER"), "") << c.line;
  }
}

TEST_F(ConfRead, IncludesRelativeToWorkingDirectory) {
  dir("inc");
  put("inc/a.conf", "A = 1\ninclude inc/b.conf");
  put("inc/b.conf", "B = 2\n");
  ASSERT_TRUE(read("include inc/a.conf\ninclude inc/a.conf\n")) << log_;
  EXPECT_EQ(var("A"), "1");
  EXPECT_EQ(var("B"), "2");
  EXPECT_EQ(app().config.used.files.size(), 3u) << "the file and both includes are recorded";
}

TEST_F(ConfRead, IncludeOfADeviceIsRefused) {
  EXPECT_FALSE(read("include /dev/zero\n", "dev.conf"));
  EXPECT_THAT(log_, HasSubstr("Cannot include '/dev/zero'"));
  EXPECT_TRUE(read("-include /dev/zero\n", "dev2.conf"));
}

TEST_F(ConfRead, IncludeCycleThroughThreeFiles) {
  put("a.conf", "include b.conf\n");
  put("b.conf", "include c.conf\n");
  put("c.conf", "include a.conf\n");
  EXPECT_FALSE(read("include a.conf\n", "top.conf"));
  EXPECT_THAT(log_, HasSubstr("Cannot include already used file 'a.conf'"));
}

TEST_F(ConfRead, SelfIncludeAndRereadAreRefused) {
  EXPECT_FALSE(read("include self.conf\n", "self.conf"));
  EXPECT_THAT(log_, HasSubstr("Cannot include already used file 'self.conf'"));
  put("again.conf", "X = 1\n");
  FdCapture err;
  EXPECT_TRUE(readConfFile(root() + "/again.conf"));
  EXPECT_FALSE(readConfFile(root() + "/again.conf"));
  EXPECT_THAT(err.text(), HasSubstr("Already used conf file '" + root() + "/again.conf' ..."));
}

TEST_F(ConfRead, OpenQuoteAtEndFails) {
  EXPECT_FALSE(read("X = 1\nY = 'open\n\n"));
  EXPECT_THAT(log_, HasSubstr("Errors in"));
  EXPECT_EQ(var("X"), "1");
}

TEST_F(ConfRead, HostileInputNeverCrashes) {
  std::string garbage;
  for (int i = 1; i < 5000; ++i) garbage.push_back(static_cast<char>((i * 7919) % 256));
  EXPECT_FALSE(read(garbage, "garbage.conf"));
  EXPECT_FALSE(read(std::string("X = 'a\0b'\n", 11) + "Y = $\nZ = ${\n", "nul.conf"))
      << "the text ends at the NUL, inside an open quote";
  EXPECT_TRUE(read("BIG = '" + std::string(1 << 20, 'x') + "'\n", "big.conf"));
  EXPECT_EQ(var("BIG").size(), 1u << 20);
  EXPECT_FALSE(read("E = ${\n", "dollar.conf"));
  EXPECT_THAT(log_, HasSubstr("Parse(conf) failed >E = ${<")) << "an unclosed ${ stays text";
  EXPECT_TRUE(read("E = '${'\nD = '$'\n", "quoted.conf"));
  EXPECT_EQ(var("E"), "${");
}

TEST_F(ConfRead, TextEndsAtTheFirstNul) {
  EXPECT_TRUE(read(std::string("X = 'ab'\0junk\nY = 1\n", 20), "nul.conf"));
  EXPECT_EQ(var("X"), "ab");
  EXPECT_FALSE(app().config.vars.has("Y")) << "nothing after the NUL is read";
}

TEST_F(ConfRead, ByteOrderMarkIsSkipped) {
  // Editors on some systems start every UTF-8 file with the mark; only the
  // mark at the very start is dropped, in a file and in what it includes.
  put("inc.conf", "\xEF\xBB\xBFI = 2\n");
  EXPECT_TRUE(read("\xEF\xBB\xBFPROJ_BIN_TYPE = exe\ninclude inc.conf\n", "bom.conf")) << log_;
  EXPECT_EQ(var("PROJ_BIN_TYPE"), "exe");
  EXPECT_EQ(var("I"), "2");
  EXPECT_FALSE(read("X = 1\n\xEF\xBB\xBFY = 2\n", "inner.conf"));
  EXPECT_THAT(log_, HasSubstr("Parse(conf) failed >\xEF\xBB\xBFY = 2<"))
      << "a mark inside the text is text";
}

TEST_F(ConfRead, ManyIncludesAndDeepChains) {
  put("one.conf", "N += x\n");
  std::string many;
  for (int i = 0; i < 10000; ++i) many += "include one.conf\n";
  ASSERT_TRUE(read(many, "many.conf"));
  EXPECT_EQ(var("N").size(), 10000u);
  for (int i = 0; i < 300; ++i)
    put("d" + std::to_string(i) + ".conf", "include d" + std::to_string(i + 1) + ".conf\n");
  put("d300.conf", "END = 1\n");
  EXPECT_FALSE(read("include d0.conf\n", "deep.conf"));
  EXPECT_THAT(log_, HasSubstr("includes nested too deep"));
}
