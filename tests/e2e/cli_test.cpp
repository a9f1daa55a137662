// The command line as a user meets it: help, version, wrong arguments,
// argument sources and the last line.
#include <gmock/gmock.h>

#include "harness.h"
#include "runtime/path_text.h"

using ::testing::ContainsRegex;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

namespace {
// The name field of a top-level run in DIR, plain and as a regular expression.
std::string header(const std::string& dir) {
  return "kilnworks | " + pathBase(dir);
}
std::string headerRe(const std::string& dir) {
  return "kilnworks \\| " + pathBase(dir);
}
}  // namespace

TEST_F(E2E, HelpPrintsUsageThenTheDoneLine) {
  const RunResult r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, StartsWith("\nApp Info: kilnworks - build orchestrator"));
  EXPECT_THAT(r.out, HasSubstr("\n\n\nUsage: kilnworks [options] [goals]\n\nOptions:\n\n"
                               "-C|--cd DIR\n  Change working directory to DIR now.\n\n--init\n"));
  EXPECT_THAT(r.out, HasSubstr("\n  [default] all - when no goals are specified.\nUsual Goals:\n"
                               "  all clean distclean\nExtra Goals:\n  clean-all: is 'clean' "
                               "followed by 'all'\n  distclean-all: is 'distclean' followed by "
                               "'all'\n"));
  EXPECT_THAT(r.out, EndsWith("\nEnvironment variables: KILNWORKS_ARGS is used as arguments.\n\n"));
  EXPECT_THAT(r.err, MatchesRegex("\n~~ " + headerRe(root()) +
                                  " \\| Done \\| Time 0\\.[0-9]{3} sec \\| ret_code: 0\n"));
}

TEST_F(E2E, VersionBlock) {
  const RunResult r = run({"-V"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out,
              MatchesRegex("\nApp Info: [^\n]+\nVersion : [0-9]+\\.[0-9]+\\.[0-9]+\n[^\n]+\n\n"));
  EXPECT_THAT(r.err, HasSubstr("| Done | Time "));
}

TEST_F(E2E, WrongArgumentsFailWithoutLastLine) {
  struct Case {
    std::vector<std::string> args;
    std::string first;
  };
  for (const Case& c : {Case{{"--bogus"}, "Wrong option arg '--bogus', try --help"},
                        Case{{"-j"}, "Unfinished arg '-j'"},
                        Case{{"--gen-foo"}, "Unknown generator arg '--gen-foo'"}}) {
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.args[0];
    const std::string h = "!! " + header(root()) + " | ";
    EXPECT_EQ(r.err, h + c.first + "\n" + h + "Wrong app arguments\n") << c.args[0];
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(E2E, BadExpansionsFailCleanly) {
  write("loop.args", "-v -@ loop.args\n");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-@"},
                                               {"-5x"},
                                               {"\"open"},
                                               {"-@", "missing.args"},
                                               {"-@", "loop.args"},
                                               {"-j", "99999999999"},
                                               {"--jwe", "x1"}}) {
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_THAT(r.err, HasSubstr("Wrong app arguments")) << args[0];
    EXPECT_THAT(r.err, Not(HasSubstr("Done"))) << args[0];
  }
}

TEST_F(E2E, OddArgumentsAreTakenAsGoals) {
  project();
  RunResult r = run({"", "-v"});
  EXPECT_EQ(r.status, 0) << "an empty goal is none, so the goal is all: " << r.err;
  EXPECT_THAT(r.err, HasSubstr("| Now at Goal: all\n"));
  r = run({"\xff\xfe", std::string(100 * 1024, 'g')});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("| Unknown goal '\xff\xfe'\n"));
  EXPECT_THAT(r.err, HasSubstr("| Failed Goal '\xff\xfe'\n"));
  EXPECT_THAT(r.err, Not(HasSubstr("Unknown goal 'ggg"))) << "the first failing goal ends the run";
}

TEST_F(E2E, EnvironmentArgumentsComeFirst) {
  project();
  const RunResult r = run({}, {{"KILNWORKS_ARGS", "-v -j3"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.err, HasSubstr("env args KILNWORKS_ARGS='-v -j3'\n"));
  EXPECT_THAT(r.err, ContainsRegex("~~ kilnworks \\| [^|]+ \\| Done \\| Time [0-9.]+ sec \\| "
                                   "bgt-jobs 3 \\| ret_code: 0 \\| cwd: "));
  const RunResult q = run({"-v"}, {{"KILNWORKS_ARGS", "-q"}});
  EXPECT_THAT(q.err, HasSubstr("~_ ")) << "the command line overrides the environment";
  const RunResult bad = run({}, {{"KILNWORKS_ARGS", "--nope"}});
  EXPECT_EQ(bad.status, 2);
  EXPECT_THAT(bad.err, HasSubstr("Wrong environment variable options"));
}

TEST_F(E2E, ChildInstanceHeaderAndQuietLastLine) {
  project("lib", "LS_ARCH = x64\n");
  settleFiles();
  const RunResult r = run({"-v"}, {{"KILNWORKS_E_LEVEL", "1"}}, root() + "/lib");
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.err, ContainsRegex("~_ kilnworks 2 \\| lib [0-9.]+ \\| Done \\| Time"));
  const RunResult quiet = run({}, {{"KILNWORKS_E_LEVEL", "1"}}, root() + "/lib");
  EXPECT_EQ(quiet.err,
            "~~ kilnworks 2 | lib | Skip build steps. No new items. No reason to build again.\n")
      << "a child instance logs its last line at the debug level";
}

TEST_F(E2E, ArgumentFileKeepsQuotedWordsWhole) {
  project();
  write("opts.args", "-v \"my goal\"\n'x y' -- -q\n");
  const RunResult r = run({"-@", "opts.args"});
  EXPECT_THAT(r.err, HasSubstr("exe & args: kilnworks -v \"my goal\" 'x y' -- -q | cwd: "));
  EXPECT_THAT(r.err, HasSubstr("| Unknown goal '\"my'")) << "the quoted words reach the goals";
  EXPECT_THAT(r.err, HasSubstr("~_ ")) << "-q after -- is a goal, not an option";
}

TEST_F(E2E, ChangeDirectoryRebuildsHeader) {
  project("sub/inner");
  const RunResult r = run({"-C", "sub/inner", "-v"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("| reset after chdir\n"));
  EXPECT_THAT(r.err, HasSubstr("~~ kilnworks | inner | Done"));
  EXPECT_THAT(r.err, HasSubstr("exe & args: kilnworks -v | cwd: " + root() + "/sub/inner"));
}

TEST_F(E2E, DebugLetterListStopsTheRun) {
  const RunResult r = run({"-D", "?"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.err, HasSubstr("| '-D' args: ? I o C c v f x X j g s d D cat ?\n"));
  EXPECT_THAT(r.err, HasSubstr("|   s    steps   steps and step functions: what is compiled"))
      << "each letter with its meaning";
  EXPECT_THAT(r.err, ContainsRegex("\\| Done \\| Time [0-9.]+ sec \\| ret_code: 0\n$"))
      << "a stopped run has no jobs suffix";
}
