// What a failed build says first: the object, the binary, the test program
// or the sub-project that failed, and for a sub-project being prepared the
// file and line its own errors name.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include "fs/fs_change.h"
#include "harness.h"
#include "runtime/path_text.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// A compiler that fails only once the other compile has started too, so
// that both run at once (it gives up waiting after about ten seconds).
const char* const kFailTogether =
    "#!/bin/sh\n"
    "touch \"$1.started\"\n"
    "i=0\n"
    "while [ \"$(ls \"$(dirname \"$1\")\" | grep -c '\\.started$')\" -lt 2 ] && [ $i -lt 1000 ]; "
    "do\n"
    "  i=$((i+1)); sleep 0.01\n"
    "done\n"
    "echo \"$1: error: broken\" >&2\n"
    "exit 1\n";

class FailureNames : public E2E {
 protected:
  std::string tool(const std::string& name, const std::string& text) {
    write("tools/" + name, text);
    const std::string path = root() + "/tools/" + name;
    ::chmod(path.c_str(), 0755);
    return path;
  }
  std::string object(const std::string& source) {
    return root() + "/kilnworks_main_conf/../_build/" + pathBase(root()) + "/obj_x64/" + source +
           ".o";
  }
};

}  // namespace

TEST_F(FailureNames, TwoFailingCompilesInParallelAreBothNamed) {
  const std::string cc = tool("cc.sh", kFailTogether);
  write("src/a.c", "");
  write("src/b.c", "");
  for (const char* variant : {"--bgt", "--bgf", "--bgp"}) {
    removeTree(root() + "/_build");
    project("", "PROJ_BIN_TYPE = exe\n",
            stepsConf("CMD_C = '" + cc + " $OUT_PATH'\n", kCompileStep, "--"));
    const RunResult r = run({variant, "-j", "2"});
    EXPECT_EQ(r.status, 2) << variant;
    for (const char* src : {"a.c", "b.c"})
      EXPECT_THAT(r.err, HasSubstr("| FAILED: " + object(src) + " (exit status 1)\n"))
          << variant << "\n"
          << r.err;
    EXPECT_THAT(r.err, HasSubstr("| Jobs Wait failed @ Link B")) << "the step's words stay";
  }
}

TEST_F(FailureNames, ACompileKilledByASignalNamesTheSignal) {
  const std::string cc = tool("killed.sh", "#!/bin/sh\nkill -9 $$\n");
  write("src/a.c", "");
  project("", "PROJ_BIN_TYPE = exe\n", stepsConf("CMD_C = '" + cc + "'\n", kCompileStep, "--"));
  const RunResult r = run({});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("| FAILED: " + object("a.c") + " (signal 9, Killed)\n")) << r.err;
}

TEST_F(FailureNames, AFailingTestProgramIsNamed) {
  const std::string pass = tool("t_pass", "#!/bin/sh\nexit 0\n");
  const std::string fail = tool("t_fail", "#!/bin/sh\necho 'expected 1, got 2' >&2\nexit 3\n");
  project("", "", stepsConf("", "--", "jobsRunEach() \"" + pass + "|" + fail + "\"\njobsWait()"));
  const RunResult r = run({"SC"});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("| FAILED: t_fail (exit status 3)\n")) << r.err;
  EXPECT_THAT(r.err, Not(HasSubstr("FAILED: t_pass")));
  EXPECT_THAT(r.err, HasSubstr("| Jobs Wait failed @ Jobs Wait"));
}

TEST_F(FailureNames, ABrokenSubProjectShowsItsFileAndLineOnAFirstBuild) {
  struct Case {
    const char* dir;       // the sub-project the top project prepares
    const char* broken;    // the project whose file is broken, below it or itself
    const char* fileText;  // that file
    const char* reason;    // what its error says
    int line;
  };
  for (const Case& c :
       {Case{"lib", "lib", "PROJ_BIN_TYPE = lib\nX = 'abc\n", "Quote left open >X = 'abc<", 2},
        Case{"mid", "mid/leaf", "\n\nY = a b\n", "Parse(conf) failed >Y = a b<", 3}}) {
    removeTree(root() + "/_build");
    removeTree(root() + "/lib");
    removeTree(root() + "/mid");
    project("", "", stepsConf("", "--", "--"));
    write(std::string(c.dir) + "/tarn.conf", "");
    write(std::string(c.broken) + "/tarn.conf", c.fileText);
    const RunResult r = run({});
    EXPECT_EQ(r.status, 2) << c.broken;
    const std::string file = root() + "/" + c.broken + "/tarn.conf";
    EXPECT_THAT(r.err, HasSubstr("| Errors of sub-project '" + std::string(c.dir) + "' in '" +
                                 root() + "/" + c.dir + "':\n"))
        << r.err;
    EXPECT_THAT(r.err, HasSubstr(std::string("| ") + c.reason + "\n")) << r.err;
    EXPECT_THAT(r.err,
                HasSubstr("|     at line " + std::to_string(c.line) + " of '" + file + "'\n"))
        << r.err;
    EXPECT_THAT(r.err, HasSubstr("| FAILED: " + std::string(c.dir) + " (exit status 2)\n"));
    EXPECT_THAT(r.err, HasSubstr("| init SP\n")) << "the phase words stay";
    EXPECT_THAT(r.err, HasSubstr("| scan split deps\n"));
    EXPECT_THAT(r.err, HasSubstr("| Errors ")) << "the run still says it failed";
  }
}
