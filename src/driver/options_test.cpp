#include "driver/options.h"
#include "log/logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "driver/app_state.h"
#include "fresh_state.h"

using ::testing::HasSubstr;

namespace {

// Parses ARGS as if from argv; returns the result and the captured log.
struct Parsed {
  bool ok;
  std::string log;
};

Parsed parse(StrVec args) {
  args.insert(args.begin(), "kilnworks");
  app().driver.exeName = "kilnworks";
  setName("kilnworks");
  std::vector<const char*> argv;
  for (const Str& a : args) argv.push_back(a.c_str());
  FdCapture cap;
  const bool ok = parseArgv(static_cast<int>(argv.size()), argv.data());
  return {ok, cap.text()};
}

}  // namespace

TEST(ParseOptions, JobsForms) {
  for (const StrVec& args : {StrVec{"-j8"}, StrVec{"-j", "8"}, StrVec{"--jobs", "0x8"}}) {
    FreshState fresh;
    ASSERT_TRUE(parse(args).ok) << args[0];
    EXPECT_EQ(app().opts.jobsCount, 8) << args[0];
  }
  FreshState fresh;
  ASSERT_TRUE(parse({"-j", "3", "--jn"}).ok);
  EXPECT_EQ(app().opts.jobsCount, 1);
  EXPECT_EQ(app().opts.jobsOptionText, "--jn");
  ASSERT_TRUE(parse({"--jwe", "7", "--jweh", "-1"}).ok);
  EXPECT_EQ(app().opts.waitEachMs, 7);
  EXPECT_EQ(app().opts.waitEachHangMs, -1);
  EXPECT_EQ(app().opts.jobsOptionText, "--jweh -1");
}

TEST(ParseOptions, Failures) {
  struct Case {
    StrVec args;
    const char* message;
  };
  for (const Case& c : {
           Case{{"--bogus"}, "Wrong option arg '--bogus', try --help"},
           Case{{"-5"}, "Wrong option arg '-5', try --help"},
           Case{{"-j"}, "Unfinished arg '-j'"},
           Case{{"--gen-foo"}, "Unknown generator arg '--gen-foo'"},
           Case{{"-j", "x"}, "Wrong number 'x' for '-j'"},
           Case{{"-j", "4294967304"}, "Wrong number '4294967304' for '-j'"},
           Case{{"--jwb", "99999999999999999999"}, "Wrong number"},
           Case{{"-C", "/no/such/dir"}, "Cannot chdir to: /no/such/dir"},
       }) {
    FreshState fresh;
    const Parsed p = parse(c.args);
    EXPECT_FALSE(p.ok) << c.args[0];
    EXPECT_THAT(p.log, HasSubstr(c.message));
    EXPECT_THAT(p.log, HasSubstr("!! kilnworks | Wrong app arguments\n"));
  }
}

TEST(ParseOptions, GoalsVerbosityAndDoubleDash) {
  FreshState fresh;
  ASSERT_TRUE(parse({"all", "-v", "-q", "--", "-v", "clean"}).ok);
  EXPECT_EQ(app().opts.goals, (StrVec{"all", "-v", "clean"}));
  EXPECT_EQ(app().opts.verbosity, 3);
  EXPECT_EQ(logThreshold(), 3);
  ASSERT_TRUE(parse({"-q", "-v"}).ok);
  EXPECT_EQ(app().opts.verbosity, -1);
}

TEST(ParseOptions, GeneratorsKeepOrderOfLastMention) {
  FreshState fresh;
  ASSERT_TRUE(parse({"--gen-all", "--gen-mk"}).ok);
  EXPECT_EQ(app().opts.generators, (StrVec{"--gen-brix", "--gen-make"}));
  ASSERT_TRUE(parse({"--gen-bx"}).ok);
  EXPECT_EQ(app().opts.generators, (StrVec{"--gen-make", "--gen-brix"}));
  EXPECT_TRUE(app().opts.exitEarly);
}

TEST(ParseOptions, DebugWords) {
  FreshState fresh;
  ASSERT_TRUE(parse({"-D", "exec", "-D", "-j", "--debug", "all", "-D", "cat", "-D", "D"}).ok);
  const RunOptions& o = app().opts;
  EXPECT_TRUE(o.hasDebug('x'));
  EXPECT_TRUE(o.hasDebug('j'));
  EXPECT_FALSE(o.hasDebug('c'));
  EXPECT_TRUE(o.debugCat);
  EXPECT_TRUE(o.printDeps);
  EXPECT_TRUE(o.exitEarly);
  EXPECT_EQ(o.debugWords, (StrSet{"-j", "D", "all", "cat", "exec"}));
  EXPECT_EQ(o.childOptionTexts, "-D exec -D -j -D all -D cat -D D");
  EXPECT_EQ(o.jobsCount, 0) << "-j after -D is a debug word, not a jobs option";
}

TEST(ParseOptions, DebugLetterListStops) {
  FreshState fresh;
  const Parsed p = parse({"-D", "?"});
  EXPECT_TRUE(p.ok);
  EXPECT_TRUE(app().opts.stop);
  EXPECT_THAT(p.log, HasSubstr("~~ kilnworks | '-D' args: ? I o C c v f x X j g s d D cat ?\n"));
}

TEST(ParseOptions, FlagsAndTexts) {
  FreshState fresh;
  ASSERT_TRUE(
      parse({"--init-kilnworks", "--iide", "-.", "--sys", "--bgp", "--exit", "--jxbgp"}).ok);
  const RunOptions& o = app().opts;
  EXPECT_TRUE(o.initRequested);
  EXPECT_EQ(o.initOptionText, "--init-kilnworks");
  EXPECT_EQ(o.initConfName, "kilnworks.conf");
  EXPECT_TRUE(o.ideInfo);
  EXPECT_TRUE(o.nonRecursive);
  EXPECT_TRUE(o.systemCalls);
  EXPECT_EQ(o.childOptionTexts, "--sys");
  EXPECT_EQ(o.bgVariant, "--bgp");
  EXPECT_TRUE(o.exitEarly);
  ASSERT_TRUE(parse({"-r"}).ok);
  EXPECT_FALSE(app().opts.nonRecursive);
}

TEST(ParseOptions, RecordedCommandLineQuotesAndDropsChdir) {
  FreshState fresh;
  TempDir dir;
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  const Parsed p = parse({"-v", "a b", "-C", dir.path(), "it's"});
  EXPECT_EQ(::chdir(cwd), 0);
  ASSERT_TRUE(p.ok) << p.log;
  EXPECT_EQ(app().opts.recordedCmdLine, " -v 'a b' \"it's\"");
  EXPECT_TRUE(app().opts.changedDir);
  EXPECT_THAT(p.log, HasSubstr("exe & args: kilnworks -v 'a b' \"it's\" | cwd: " + dir.path()));
}

TEST(ParseEnvArgs, SplitsQuotesAndReportsFailure) {
  FreshState fresh;
  FdCapture cap;
  EXPECT_TRUE(parseEnvArgs("-j 3 'my goal'"));
  EXPECT_EQ(app().opts.jobsCount, 3);
  EXPECT_EQ(app().opts.goals, StrVec{"'my goal'"});
  EXPECT_EQ(app().opts.recordedCmdLine, "") << "environment arguments are not recorded";
  EXPECT_FALSE(parseEnvArgs("--nope"));
  EXPECT_THAT(cap.text(), HasSubstr("Wrong environment variable options"));
}
