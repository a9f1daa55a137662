// Runner children and shell commands as the program starts them.
#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "fs/fs_query.h"
#include "harness.h"
#include "proc_groups.h"
#include "runtime/clock.h"
#include "runtime/text_file.h"

using ::testing::HasSubstr;
using ::testing::Not;

TEST_F(E2E, PipeRunnerChildRunsJobText) {
  RunResult r = run({"--jxbgp"}, {}, "", "echo one\necho two\n//$\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "one\ntwo\n");
  r = run({"--jxbgp"}, {}, "", "echo one\n");
  EXPECT_EQ(r.status, 2) << "a job text without its terminator";
  EXPECT_EQ(r.out, "");
  r = run({"--jxbgp"}, {}, "", "echo a\nsh -c 'exit 7'\necho never\n//$\n");
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.out, "a\n");
  r = run({"--jxbgp"}, {}, "", "-false\n@ - false\necho ok\n//$\n");
  EXPECT_EQ(r.status, 0) << "a leading minus ignores the failure";
}

TEST_F(E2E, FileRunnerChildRunsAndDeletesItsFile) {
  write("job.txt", "echo from-file\n//$\n");
  const RunResult r = run({"--jxbgf", root() + "/job.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "from-file\n");
  EXPECT_FALSE(exists(root() + "/job.txt"));
  const RunResult missing = run({"--jxbgf", root() + "/nope.txt"});
  EXPECT_EQ(missing.status, 2);
}

TEST_F(E2E, RunnerChildKeepsItsParentsHeaderAndLevel) {
  const RunResult r =
      run({"--jxbgp"}, {{"KILNWORKS_E_LEVEL", "1"}, {"KILNWORKS_E_LOG_HDR", "kilnworks | app"}}, "",
          "rm /no/such/dir/x -f\nrmdir /no/such/dir\n//$\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("!! kilnworks | app | Not a directory '/no/such/dir' | cwd: "));
}

// Starts the program with the pipe runner on TEXT, waits until MARKER exists,
// interrupts it and returns what it printed.
static RunResult interruptRunner(E2E&, const std::string& root, const std::string& text,
                                 const std::string& marker, pid_t* childGroup) {
  const std::string in = root + "/.job";
  writeTextFile(in, text);
  int errPipe[2];
  EXPECT_EQ(::pipe(errPipe), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::dup2(::open(in.c_str(), 0), STDIN_FILENO);
    ::dup2(errPipe[1], STDERR_FILENO);
    if (::chdir(root.c_str()) != 0) ::_exit(126);
    ::execl(KILNWORKS_EXE, KILNWORKS_EXE, "--jxbgp", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(errPipe[1]);
  for (int i = 0; i < 1000 && sizeOf(marker) == 0; ++i) sleepMs(10);
  Str pgid;
  readTextFile(marker, pgid);
  *childGroup = static_cast<pid_t>(std::atoi(pgid.c_str()));
  ::kill(pid, SIGINT);
  RunResult r;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(errPipe[0], buf, sizeof buf)) > 0) r.err.append(buf, static_cast<size_t>(n));
  ::close(errPipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

TEST_F(E2E, InterruptedRunnerChildEndsItsJobQuietly) {
  const std::string marker = root() + "/started";
  // The job's shell starts a grandchild that ignores SIGTERM and records its
  // own process group.
  const std::string text =
      "sh -c 'trap \"\" TERM; sleep 60 & echo $(ps -o pgid= -p $$) > " + marker + "; wait'\n//$\n";
  pid_t group = 0;
  const RunResult r = interruptRunner(*this, root(), text, marker, &group);
  EXPECT_NE(r.status, 0) << "the interrupted job fails";
  EXPECT_THAT(r.err, Not(HasSubstr("SIG 2 pid ")))
      << "the parent reports interrupts, not its runners";
  ASSERT_GT(group, 0);
  EXPECT_EQ(aliveInGroupAfterKill(group), 0)
      << "no process of the job's group survives, not even one "
         "that ignores SIGTERM";
}
