#include "jobs/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include "fresh_state.h"
#include "runtime/clock.h"
#include "runtime/text_file.h"

namespace {
bool interruptIsDefault() {
  struct sigaction now {};
  ::sigaction(SIGINT, nullptr, &now);
  return now.sa_handler == SIG_DFL;
}
}  // namespace

TEST(Process, ExitCodesAndSignals) {
  EXPECT_EQ(runShell("exit 3"), 3);
  EXPECT_EQ(runShell("true"), 0);
  EXPECT_EQ(runShell("kill -9 $$"), 9) << "a killed child reports the signal number";
  EXPECT_EQ(runShell("no-such-command-kw 2>/dev/null"), 127);
  EXPECT_EQ(runShell(std::string_view("a\0b", 3)), 127) << "a NUL byte is never cut off silently";
  EXPECT_EQ(registeredChildren(), 0);
  EXPECT_TRUE(interruptIsDefault()) << "no children, no handler";
}

TEST(Process, StoppedChildIsEndedAndFails) {
  FreshState fresh;
  // A child stopped (as one that reads the terminal is) would never end by
  // itself: both waits report it, end it and see it fail.
  JobRecord rec;
  rec.name = "reader";
  ASSERT_TRUE(startProcess(rec, "kill -STOP $$; exit 0"));
  EXPECT_FALSE(interruptIsDefault()) << "the handler is in place while a child runs";
  FdCapture err;
  for (int i = 0; i < 2500 && !checkProcess(rec); ++i) sleepMs(2);
  EXPECT_TRUE(rec.finished);
  EXPECT_EQ(rec.exitCode, SIGKILL);
  EXPECT_THAT(err.text(), testing::HasSubstr("Ending job 'reader' (pid "));
  EXPECT_TRUE(interruptIsDefault()) << "the handler goes with the last child";

  FdCapture err2;
  EXPECT_NE(runShell("kill -STOP $$; exit 0"), 0) << "the blocking wait does not hang either";
  EXPECT_THAT(err2.text(), testing::HasSubstr("was stopped by signal"));
}

TEST(Process, ChildrenReadNothingFromOurInput) {
  // A build in the background must not wait for the terminal: standard input
  // is /dev/null, so a read ends at once.
  EXPECT_EQ(runShell("read x; test -z \"$x\""), 0);
  EXPECT_EQ(runShell("test -c /dev/stdin || test \"$(readlink /proc/self/fd/0)\" = /dev/null"), 0);
}

TEST(Process, PipesToAndFromTheChild) {
  JobRecord rec;
  PipeRequest want;
  want.in = want.out = true;
  PipeEnds ends;
  ASSERT_TRUE(startProcessPiped(rec, "tr a-z A-Z", want, ends));
  ASSERT_EQ(::write(ends.in, "abc", 3), 3);
  ::close(ends.in);
  char buf[16] = {};
  ASSERT_EQ(::read(ends.out, buf, sizeof buf), 3);
  ::close(ends.out);
  EXPECT_STREQ(buf, "ABC");
  EXPECT_TRUE(waitProcess(rec));
  EXPECT_EQ(rec.exitCode, 0);
}

TEST(Process, RegistryHoldsAThousandChildren) {
  // Numbers above any real pid: they are only stored, never signalled.
  for (pid_t p = 0; p < 1000; ++p) ASSERT_TRUE(registerChild(90'000'000 + p)) << p;
  EXPECT_FALSE(registerChild(90'001'000)) << "the 1001st is refused";
  EXPECT_FALSE(registerChild(90'000'005)) << "a pid is registered once";
  JobRecord rec;
  EXPECT_FALSE(startProcess(rec, "sleep 5")) << "no room: the start fails";
  EXPECT_FALSE(rec.started);
  for (pid_t p = 0; p < 1000; ++p) ASSERT_TRUE(unregisterChild(90'000'000 + p));
  EXPECT_EQ(registeredChildren(), 0);
  EXPECT_TRUE(interruptIsDefault());
}

TEST(Process, ACommandWithoutShellSyntaxRunsWithoutAShell) {
  FreshState fresh;
  JobRecord rec;
  ASSERT_TRUE(startProcess(rec, "sleep '5'"));
  // The first arguments the process shows (empty while exec sets it up).
  Str cmdline;
  for (int i = 0; i < 100000 && cmdline.empty(); ++i)
    readTextFile("/proc/" + std::to_string(rec.pid) + "/cmdline", cmdline);
  EXPECT_EQ(cmdline, Str("sleep\0005\0", 8)) << "the job's process is the program itself";
  ::kill(-rec.pid, SIGKILL);
  EXPECT_TRUE(waitProcess(rec));

  // What the shell would have done for it, it still does: a script without
  // a #! line runs, a program that is not there ends with 127.
  TempDir tmp;
  const Str script = tmp.path() + "/plain-script";
  ASSERT_TRUE(writeTextFile(script, "echo ran > '" + tmp.path() + "/out'\n"));
  ::chmod(script.c_str(), 0755);
  EXPECT_EQ(runShell(script), 0);
  Str out;
  EXPECT_TRUE(readTextFile(tmp.path() + "/out", out));
  EXPECT_EQ(out, "ran\n");
  FdCapture err;
  EXPECT_EQ(runShell("no-such-command-kw --flag"), 127);
  EXPECT_THAT(err.text(), testing::HasSubstr("Cannot start command 'no-such-command-kw --flag': "
                                             "'no-such-command-kw' not found in PATH"));
}
