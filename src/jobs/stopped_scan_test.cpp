#include "jobs/stopped_scan.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/clock.h"

TEST(StoppedScan, ParsesStatLinesWhateverTheCommandName) {
  struct Case {
    const char* line;
    bool ok;
    pid_t pid, group;
    char state;
    const char* name;
  };
  for (const Case& c : {
           Case{"12 (sh) S 1 12 12 0 -1", true, 12, 12, 'S', "sh"},
           Case{"40 (a b) c)) T 39 37 37 0", true, 40, 37, 'T', "a b) c)"},
           Case{"7 (x) t 1 5 5", true, 7, 5, 't', "x"},
           Case{"", false, 0, 0, 0, ""},
           Case{"12 sh S 1 12", false, 0, 0, 0, ""},
           Case{"x1 (sh) S 1 12", false, 0, 0, 0, ""},
           Case{"12 (sh) S 1", false, 0, 0, 0, ""},
       }) {
    StoppedProcess p;
    char state = 0;
    ASSERT_EQ(parseProcStat(c.line, p, state), c.ok) << c.line;
    if (!c.ok) continue;
    EXPECT_EQ(p.pid, c.pid) << c.line;
    EXPECT_EQ(p.group, c.group) << c.line;
    EXPECT_EQ(state, c.state) << c.line;
    EXPECT_EQ(p.name, c.name) << c.line;
  }
}

namespace {

// A child in a group of its own that stops itself, and waits for SIGCONT.
pid_t stoppedChild() {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::raise(SIGSTOP);
    ::_exit(0);
  }
  ::setpgid(pid, pid);
  int status = 0;
  ::waitpid(pid, &status, WUNTRACED);
  return pid;
}

void end(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

}  // namespace

TEST(StoppedScan, FindsAStoppedProcessOnlyInTheGroupsAsked) {
  const pid_t pid = stoppedChild();
  const std::vector<StoppedProcess> found = findStopped({::getpgrp(), pid});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].pid, pid);
  EXPECT_EQ(found[0].group, pid);
  EXPECT_TRUE(findStopped({::getpgrp()}).empty()) << "a group not asked for";
  EXPECT_TRUE(findStopped({}).empty());
  ::kill(pid, SIGCONT);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(findStopped({pid}).empty()) << "gone";
}

TEST(StoppedScan, WatchCountsAProcessStoppedAtTwoScansInARow) {
  // The clock is the test's: each step is one scan interval.
  const int64_t t0 = 1'000'000'000;
  const int64_t step = kStopScanNs;
  const pid_t pid = stoppedChild();
  StopWatch w;
  w.restart(t0);
  EXPECT_EQ(w.untilDue(t0), step);
  EXPECT_TRUE(w.check({pid}, t0 + step - 1).empty()) << "not due: no scan";
  EXPECT_TRUE(w.check({pid}, t0 + step).empty()) << "the first sight";
  EXPECT_EQ(w.untilDue(t0 + step), step);
  const std::vector<StoppedProcess> confirmed = w.check({pid}, t0 + 2 * step);
  ASSERT_EQ(confirmed.size(), 1u) << "still stopped at the next scan";
  EXPECT_EQ(confirmed[0].pid, pid);

  // Continued between two scans: a short stop is no hang.
  w.restart(t0);
  EXPECT_TRUE(w.check({pid}, t0 + step).empty());
  ::kill(pid, SIGCONT);
  int status = 0;
  ::waitpid(pid, &status, 0);
  const pid_t again = stoppedChild();
  EXPECT_TRUE(w.check({again}, t0 + 2 * step).empty()) << "another process: its first sight";
  // Seen long ago is not seen at the scan before.
  EXPECT_TRUE(w.check({again}, t0 + 10 * step).empty());
  EXPECT_EQ(w.check({again}, t0 + 11 * step).size(), 1u);
  end(again);
}
