// Jobs that cannot go on: a process that stops, a command the system cannot
// start. The run ends with a message that names the job, and leaves nothing
// running.
#include <gmock/gmock.h>
#include <signal.h>

#include <cstdlib>

#include "harness.h"
#include "proc_groups.h"
#include "runtime/path_text.h"
#include "runtime/text_file.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// A program that notes its process group, leaves a process beside it and
// stops itself with the signal numbered by its first argument. The process
// beside it continues the group after a while, so that a stop nobody sees
// makes the test fail instead of hang.
const char* const kStopper = R"(#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
int main(int argc, char** argv) {
  if (argc < 3) return 2;
  FILE* f = fopen(argv[2], "w");
  fprintf(f, "%d\n", (int)getpgrp());
  fclose(f);
  if (fork() == 0) {
    sleep(20);
    kill(0, SIGCONT);
    return 0;
  }
  raise(atoi(argv[1]));
  return 0;
}
)";

class JobFailures : public E2E {
 protected:
  // The stopper, built with the system's compiler.
  std::string stopper() {
    write("tools/stopper.c", kStopper);
    const std::string exe = root() + "/tools/stopper";
    EXPECT_EQ(std::system(("cc -o " + exe + " " + exe + ".c").c_str()), 0);
    return exe;
  }
  pid_t group(const std::string& file) {
    Str text;
    readTextFile(root() + "/" + file, text);
    return static_cast<pid_t>(std::atoi(text.c_str()));
  }
};

}  // namespace

TEST_F(JobFailures, AStoppedProcessEndsItsJobInEveryVariant) {
  const std::string exe = stopper();
  write("src/a.c", "");
  struct Case {
    const char* variant;
    int signal;
  };
  for (const Case& c : {Case{"--bgt", SIGSTOP}, Case{"--bgc", SIGTSTP}, Case{"--bgf", SIGTTIN},
                        Case{"--bgp", SIGTSTP}}) {
    const std::string sig = std::to_string(c.signal);
    // A compile whose launcher stops.
    project(
        "", "",
        "CMD_X = '" + exe + " " + sig + " " + root() + "/group-b && touch $OUT_PATH'\n" +
            stepsConf("", "SRCS = listItem() SRC_MAIN\nOBJS = jobsCompile() \"$CMD_X\" \"$SRCS\"",
                      "--"));
    RunResult r = run({c.variant});
    EXPECT_EQ(r.status, 2) << c.variant;
    EXPECT_THAT(r.err, HasSubstr("| Ending job 'Compile' for '" + root())) << c.variant << "\n"
                                                                           << r.err;
    EXPECT_THAT(r.err, HasSubstr("/_build/" + pathBase(root()) + "/obj_x64/a.c.o' (pid "))
        << c.variant << "\n"
        << r.err;
    EXPECT_THAT(r.err, HasSubstr("(stopper) was stopped, and nothing would continue it"))
        << c.variant;
    EXPECT_THAT(r.err, HasSubstr("| Jobs Wait failed @ Step How")) << c.variant;
    ASSERT_GT(group("group-b"), 0) << c.variant;
    EXPECT_EQ(aliveInGroupAfterKill(group("group-b")), 0) << c.variant << ": no orphan";

    // A test program that stops, run by jobsRunEach().
    project("", "",
            stepsConf("", "--",
                      "jobsRunEach() " + exe + " " + sig + " " + root() + "/group-c\njobsWait()"));
    r = run({c.variant, "SC"});
    EXPECT_EQ(r.status, 2) << c.variant;
    EXPECT_THAT(r.err, HasSubstr("| Ending job 'stopper' (pid ")) << c.variant << "\n" << r.err;
    EXPECT_THAT(r.err, HasSubstr("| Jobs Wait failed @ Jobs Wait")) << c.variant;
    ASSERT_GT(group("group-c"), 0) << c.variant;
    EXPECT_EQ(aliveInGroupAfterKill(group("group-c")), 0) << c.variant << ": no orphan";
  }
}

TEST_F(JobFailures, ALinkThatCannotStartNamesItsOutputAndTheReason) {
  write("src/a.c", "");
  // Far over the system's limit for one argument (128 KiB on Linux) and
  // for all of them together.
  const std::string big = "BIG = '" + std::string(2'200'000, 'x') + "'\n";
  for (const char* variant : {"--bgt", "--bgc", "--bgf", "--bgp"}) {
    project("", "PROJ_BIN_TYPE = exe\n",
            "CMD_C = 'touch $OUT_PATH'\n"
            "CMD_L = 'true $BIG'\n" +
                stepsConf("",
                          "SRCS = listItem() SRC_MAIN\n"
                          "OBJS = jobsCompile() \"$CMD_C\" \"$SRCS\"\n"
                          "BIN = jobsLink() \"$CMD_L\" \"$OBJS\"",
                          "--") +
                big);
    const RunResult r = run({variant});
    EXPECT_EQ(r.status, 2) << variant;
    const std::string name = pathBase(root());
    EXPECT_THAT(r.err, HasSubstr("| Cannot start job 'Link' for '" + root()))
        << variant << "\n"
        << r.err.substr(0, 3000);
    EXPECT_THAT(r.err, HasSubstr("/_build/" + name + "/obj_x64/" + name +
                                 "': /bin/sh: Argument list too long (a command of "))
        << variant;
    EXPECT_THAT(r.err, HasSubstr("| Jobs Wait failed @ Link E")) << variant;
  }
}
