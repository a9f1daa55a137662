// Finding and reading the configuration, as a user meets it.
#include <gmock/gmock.h>

#include <unistd.h>
#include "fs/fs_copy.h"
#include "fs/fs_query.h"
#include "harness.h"
#include "runtime/path_text.h"

#include <cstdlib>

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

TEST_F(E2E, FindsProjectUpwardAndReadsMainProjectFinal) {
  project("proj", "echo project $PROJ_NAME\n", std::string(kMainConf) + "echo main\n");
  write("kilnworks_main_conf/kilnworks_main_final.conf", "echo final\n");
  mkdirs("proj/deep/er");
  const RunResult r = run({"-v"}, {}, root() + "/proj/deep/er");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "main\nproject proj\nfinal\n");
  EXPECT_THAT(r.err, HasSubstr("| chdir " + root() + "/proj\n"));
  EXPECT_THAT(r.err, HasSubstr("| Using main conf dir: " + root() + "/kilnworks_main_conf\n"));
  EXPECT_THAT(r.err, HasSubstr("| Using proj conf: " + root() + "/proj/tarn.conf\n"));
  EXPECT_THAT(r.err,
              ContainsRegex("~~ kilnworks \\| proj \\| Done \\| Time [0-9.]+ sec \\| bgt-jobs"));
  EXPECT_TRUE(exists(root() + "/_build/proj/touch")) << "the build and touch directories are made";
}

TEST_F(E2E, ParseErrorNamesFileAndFails) {
  project("", "OK = 1\nX = a b\n");
  const RunResult r = run({});
  const std::string conf = root() + "/tarn.conf";
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(
      r.err, HasSubstr("!! kilnworks | " + pathBase(root()) + " | Parse(conf) failed >X = a b<\n"));
  EXPECT_THAT(r.err, HasSubstr("| Errors in '" + conf + "'\n"));
  EXPECT_THAT(r.err, HasSubstr("| Conf file " + conf + "\n"));
  EXPECT_THAT(
      r.err,
      ContainsRegex("!! kilnworks \\| [^|]+ \\| Errors [0-9]+ \\| Time [0-9.]+ sec \\| bgt-jobs "
                    "[0-9]+ \\| error: 2\n$"));
}

TEST_F(E2E, ReadOnlyVariablesStayPut) {
  project("", "PROJ_NAME = other\n");
  const RunResult r = run({});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("| Var PROJ_NAME shall not be changed!\n"));
  EXPECT_THAT(r.err, HasSubstr("|     Was PROJ_NAME='" + pathBase(root()) + "'\n"));
  EXPECT_THAT(r.err, HasSubstr("|     Now PROJ_NAME='other'\n"));
}

TEST_F(E2E, NoProjectFileUpToRoot) {
  mkdirs("empty");
  const RunResult r = run({}, {}, root() + "/empty");
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err,
              HasSubstr("Cannot find project conf file 'kilnworks.conf|kilnworks.*.conf|tarn.conf|"
                        "tarn.*.conf' starting here: " +
                        root() + "/empty (up to root)\n"));
  EXPECT_THAT(r.err, Not(HasSubstr("Done")));
  EXPECT_THAT(r.err, Not(HasSubstr("Errors ")));
}

TEST_F(E2E, QuietFailureWritesNothing) {
  mkdirs("empty");
  const RunResult r = run({"-q"}, {}, root() + "/empty");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "") << "with -q a run that fails after reading its arguments is silent";
  EXPECT_EQ(r.out, "");
}

TEST_F(E2E, ProjectFileChoiceAndBinaryTypeFromName) {
  project("a", "echo wrong\n");
  write("a/tarn.exe.conf", "echo tarn-exe $PROJ_BIN_TYPE\n");
  write("a/kilnworks.conf", "echo kilnworks-plain $PROJ_BIN_TYPE\n");
  RunResult r = run({}, {}, root() + "/a");
  EXPECT_EQ(r.out, "kilnworks-plain\n") << "any kilnworks name wins over any tarn name";
  write("a/.kilnworks.conf", "echo dot\n");
  r = run({}, {}, root() + "/a");
  EXPECT_EQ(r.out, "dot\n");
  project("b", "");
  write("b/tarn.exe.conf", "echo $PROJ_BIN_TYPE\n");
  r = run({}, {}, root() + "/b");
  EXPECT_EQ(r.out, "exe\n") << r.err;
  write("b/tarn.exe.conf", "PROJ_BIN_TYPE = shlib\n");
  r = run({}, {}, root() + "/b");
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("Wrong PROJ_BIN_TYPE 'shlib', expect 'exe' : project conf file '" +
                               root() + "/b/tarn.exe.conf'"));
  EXPECT_THAT(r.err, HasSubstr("Wrong PROJ_BIN_TYPE 'shlib' : project conf file '"));
}

TEST_F(E2E, MainConfigurationFromEnvironmentOrHome) {
  write("elsewhere/tarn_main.conf", std::string(kMainConf) + "echo from-env\n");
  write("tarn.conf", "");
  RunResult r = run({}, {{"KILNWORKS_CONF_MAIN_DIR", root() + "/elsewhere"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "from-env\n");
  EXPECT_THAT(r.err, HasSubstr("| Using Conf Main Dir '" + root() + "/elsewhere'\n"));

  // A copy of the program without a default configuration beside it.
  mkdirs("bin");
  ASSERT_TRUE(copyFile(KILNWORKS_EXE, root() + "/bin/kilnworks"));
  exe_ = root() + "/bin/kilnworks";
  r = run({});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err,
              HasSubstr("Cannot find main conf dir 'kilnworks_main_conf/|tarn_main_conf/' in " +
                        root() + " (up to root) or " + root() + "/home or " + root() +
                        "/share/kilnworks/kilnworks_main_conf or " + root() +
                        "/bin/share/kilnworks/kilnworks_main_conf\n"));
  write("home/.tarn_main_conf/tarn_main.conf", std::string(kMainConf) + "echo from-home\n");
  r = run({});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "from-home\n");
}

TEST_F(E2E, InitCreatesProjectFileNextToABuildFile) {
  project("p");
  write("kilnworks_main_conf/tarn.conf", "echo initialised\n");
  write("fresh/Makefile", "all:\n");
  const RunResult r = run({"--init"}, {}, root() + "/fresh");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("| New Conf: " + root() + "/fresh/tarn.conf\n"));
  EXPECT_EQ(r.out, "initialised\n");
  EXPECT_TRUE(exists(root() + "/fresh/tarn.conf"));
  mkdirs("bare");
  const RunResult none = run({"--init-kilnworks"}, {}, root() + "/bare");
  EXPECT_EQ(none.status, 2);
  EXPECT_THAT(none.err,
              HasSubstr("Cannot find in current dir '" + root() + "/bare' : project conf file"));
}

TEST_F(E2E, RefusesToRunInHome) {
  project("home");
  const RunResult r = run({}, {}, root() + "/home");
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("| Refusing to run in HOME dir '" + root() + "/home'\n"));
}

TEST_F(E2E, IdeInfoAndDumps) {
  project("app", "MY_X = '$PROJ_NAME-x'\n");
  RunResult r = run({"--iide"}, {}, root() + "/app");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Proj Build Dir  @ " + root() +
                       "/kilnworks_main_conf/../_build/app\nProj Deploy Dir @ " + root() +
                       "/kilnworks_main_conf/../_deploy/app\nProj Compile DB @ " + root() +
                       "/kilnworks_main_conf/../_build/app/compile_commands.json\n");
  r = run({"-v", "-D", "eval"}, {}, root() + "/app");
  EXPECT_THAT(r.err, HasSubstr("| Var == MY_X='app-x'\n"));
  EXPECT_THAT(r.err, ContainsRegex(">> dump at eval \\[[0-9]+\\] >>\n"));
  EXPECT_THAT(r.err, HasSubstr("| MY_X='app-x'\n"));
  EXPECT_THAT(r.err, Not(HasSubstr(">> dump at conf")));
}

TEST_F(E2E, ConfigurationCanAddArguments) {
  project("", "KILNWORKS_ARGS = '-v'\n");
  const RunResult r = run({"-D", "conf"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("~~ kilnworks | " + pathBase(root()) +
                               " | New conf value KILNWORKS_ARGS='-v'\n"));
  EXPECT_THAT(r.err, HasSubstr("| cwd: ")) << "the new -v takes effect for the rest of the run";
}

TEST_F(E2E, EnvironmentArgumentsAreReadOnce) {
  project();
  const RunResult r = run({}, {{"KILNWORKS_ARGS", "-D conf"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("| Read conf file '"));
  EXPECT_THAT(r.err, Not(HasSubstr("New conf value"))) << "an unchanged value is not parsed again";
}

TEST_F(E2E, RunCommandsInConfiguration) {
  project("", "run --rcc 0=1 false\nrun --rcc 3=2 false\n");
  const RunResult r = run({});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("| run failed: 'run --rcc 3=2 false'\n"));
}

TEST_F(E2E, CommandsReadNothingFromTheTerminal) {
  project("", "run read x; test -z \"\\$x\"\n");
  const RunResult r = run({}, {}, "", "typed by the user\n");
  EXPECT_EQ(r.status, 0) << "a command's read ends at once, with nothing read: " << r.err;
}

TEST_F(E2E, InterruptAlwaysFailsTheRun) {
  // Whatever the command's exit code is mapped to, an interrupt is a failure,
  // and the configuration stops there.
  for (const char* line :
       {"runOk kill -INT \\$PPID; sleep 5", "run --rcc 0=* kill -TERM \\$PPID; sleep 5"}) {
    project("", std::string(line) + "\necho after\n");
    const RunResult r = run({});
    EXPECT_EQ(r.status, 2) << line;
    EXPECT_THAT(r.err, HasSubstr("| Interrupted by signal ")) << line;
    EXPECT_THAT(r.err, ContainsRegex("!! kilnworks \\| [^|]+ \\| Errors [0-9]+ \\| Time")) << line;
    EXPECT_THAT(r.out, Not(HasSubstr("after"))) << line;
  }
}

TEST_F(E2E, RestoreLinksWritePathsBackThroughTheLink) {
  write("real/kilnworks_main_conf/kilnworks_main.conf",
        std::string(kMainConf) + "LS_RESTORE_LINKS = '" + root() + "/view'\n");
  write("real/app/tarn.conf", "echo $PROJ_DIR $CONF_MAIN_DIR\n");
  ASSERT_EQ(::symlink((root() + "/real").c_str(), (root() + "/view").c_str()), 0);
  const RunResult r = run({"--iide"}, {}, root() + "/real/app");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, root() + "/view/app " + root() +
                       "/view/kilnworks_main_conf\nProj Build Dir  @ " + root() +
                       "/view/kilnworks_main_conf/../_build/app\nProj Deploy Dir @ " + root() +
                       "/view/kilnworks_main_conf/../_deploy/app\nProj Compile DB @ " + root() +
                       "/view/kilnworks_main_conf/../_build/app/compile_commands.json\n");
}

TEST_F(E2E, JobSetUpTraces) {
  project("", "N_JOBS_HANG_TIMEOUT_SEC = 1.5\n");
  RunResult r = run({"-D", "j", "-D", "o", "--bgp", "-j", "3"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("| Job hang timeout 1.500 sec 1500 ms\n"));
  EXPECT_THAT(r.err, HasSubstr("| Jobs Type --bgp p | cwd: " + root() + "\n"));
  EXPECT_THAT(r.err,
              ContainsRegex("\\| Done \\| Time [0-9.]+ sec \\| bgp-jobs 3 \\| ret_code: 0\n"));
  project("", "");
  r = run({"-D", "jobs"});
  EXPECT_THAT(r.err, HasSubstr("| Job hang timeout 20.250 sec 20250 ms\n"));
}
