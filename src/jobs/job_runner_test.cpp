#include "jobs/job_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "driver/app_state.h"
#include "fs/fs_change.h"
#include "fs/fs_query.h"
#include "goals/step_command.h"
#include "in_temp_dir.h"
#include "jobs/job_waits.h"
#include "jobs/process.h"
#include "patterns/fs_listing.h"
#include "proc_groups.h"
#include "runtime/clock.h"
#include "runtime/list.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class Runners : public InTempDir {
 protected:
  // A command runner of TYPE with MAX slots, installed as the run's backend.
  JobRunner& backend(JobsType type, int max) {
    app().jobs.interpreter = runStepCommand;  // as the driver wires it
    app().jobs.backend = makeCommandRunner(type, KILNWORKS_EXE, root() + "/jobfile");
    app().jobs.pool = makeProcessRunner();
    app().jobs.pool->init(max);
    EXPECT_TRUE(app().jobs.backend->init(max));
    return *app().jobs.backend;
  }
  static JobRecord job(const Str& text, const Str& name = "Compile") {
    JobRecord r;
    r.text = text;
    r.name = name;
    return r;
  }
  // The largest number of jobs between their "s" and "e" lines in LOG.
  static int maxOverlap(const Str& log) {
    int now = 0, most = 0;
    size_t pos = 0;
    Str line;
    while (nextLine(log, pos, line)) {
      now += line == "s" ? 1 : -1;
      most = std::max(most, now);
    }
    return most;
  }
  Str text(const char* file) {
    Str t;
    readTextFile(file, t);
    return t;
  }
};

const JobsType kAllTypes[] = {JobsType::Threads, JobsType::Files, JobsType::Pipes};

}  // namespace

TEST_F(Runners, AtMostMaxJobsRunAtOnce) {
  for (JobsType type : kAllTypes) {
    writeTextFile("log", "");
    JobRunner& r = backend(type, 2);
    for (int i = 0; i < 6; ++i)
      ASSERT_TRUE(r.submit(job("echo s >> log\nsleep 0.15\necho e >> log")));
    EXPECT_TRUE(r.waitAll());
    const Str log = text("log");
    EXPECT_EQ(lineCount(log), 12u) << static_cast<char>(type);
    EXPECT_LE(maxOverlap(log), 2) << static_cast<char>(type);
    EXPECT_EQ(maxOverlap(log), 2) << "two slots are both used: " << static_cast<char>(type);
  }
}

TEST_F(Runners, BothRunnersShareOneBudget) {
  for (JobsType type : kAllTypes) {
    writeTextFile("log", "");
    JobRunner& r = backend(type, 4);
    JobRunner& pool = *app().jobs.pool;
    JobTokens& tokens = app().jobs.tokens;  // outlives the runners
    tokens.useOwn(2);
    r.setTokens(&tokens);
    pool.setTokens(&tokens);
    const Str line = "echo s >> log\nsleep 0.1\necho e >> log";
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(r.submit(job(line)));
      JobRecord p;
      p.command = "echo s >> log; sleep 0.1; echo e >> log";
      p.name = "program";
      ASSERT_TRUE(pool.submit(p));
    }
    EXPECT_TRUE(waitAllJobsLabelled("Jobs Wait"));
    EXPECT_EQ(lineCount(text("log")), 12u) << static_cast<char>(type);
    EXPECT_LE(maxOverlap(text("log")), 2) << static_cast<char>(type);
  }
}

// A program of jobsRunEach() holds the one slot while a step waits for its
// compile: the wait must see the program end to free the slot.
TEST_F(Runners, AWaitForOneRunnerCollectsTheOtherRunnersJobs) {
  JobRunner& r = backend(JobsType::Threads, 2);
  JobRunner& pool = *app().jobs.pool;
  app().jobs.tokens.useOwn(1);
  r.setTokens(&app().jobs.tokens);
  pool.setTokens(&app().jobs.tokens);
  JobRecord program;
  program.command = "sleep 0.1; echo program >> order";
  program.name = "program";
  ASSERT_TRUE(pool.submit(program));
  ASSERT_TRUE(r.submit(job("echo compile >> order")));
  EXPECT_TRUE(waitBackendLabelled("Link B"));
  EXPECT_EQ(text("order"), "program\ncompile\n");
  pool.reset();
}

TEST_F(Runners, RemoteJobsUseTheLaunchersSlotsBeyondTheLocalBudget) {
  JobRunner& r = backend(JobsType::Threads, 4);
  JobTokens& tokens = app().jobs.tokens;
  tokens.useOwn(1);
  r.setTokens(&tokens);
  r.setRemoteSlots(3);
  writeTextFile("log", "");
  // The three remote jobs succeed only when they all run at once.
  for (int i = 0; i < 3; ++i) {
    JobRecord rec =
        job("echo r >> arrived\n"
            "i=0; while [ $(wc -l < arrived) -lt 3 ]; do i=$((i+1)); [ $i -gt 400 ] && exit 1; "
            "sleep 0.05; done");
    rec.remote = true;
    ASSERT_TRUE(r.submit(rec));
  }
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(r.submit(job("echo s >> log\nsleep 0.1\necho e >> log")));
  EXPECT_TRUE(r.waitAll()) << "three remote jobs ran at once beside a local one";
  EXPECT_EQ(maxOverlap(text("log")), 1) << "the local jobs kept to a budget of one";
}

TEST_F(Runners, OneSlotKeepsSubmissionOrder) {
  for (JobsType type : {JobsType::Threads, JobsType::Current, JobsType::Pipes}) {
    writeTextFile("order", "");
    JobRunner& r = backend(type, 1);
    for (int i = 0; i < 5; ++i)
      ASSERT_TRUE(r.submit(job("echo " + std::to_string(i) + " >> order")));
    EXPECT_TRUE(r.waitAll());
    EXPECT_EQ(text("order"), "0\n1\n2\n3\n4\n") << static_cast<char>(type);
  }
}

TEST_F(Runners, CurrentThreadRunsDuringSubmit) {
  JobRunner& r = backend(JobsType::Current, 8);
  EXPECT_EQ(r.slotCount(), 1) << "the maximum has no effect";
  ASSERT_TRUE(r.submit(job("touch ran-now")));
  EXPECT_TRUE(exists("ran-now"));
  EXPECT_TRUE(r.waitAll());
}

TEST_F(Runners, FailureStopsTheQueueUntilALabelledWait) {
  for (JobsType type : {JobsType::Threads, JobsType::Files}) {
    FdCapture err;
    JobRunner& r = backend(type, 1);
    r.submit(job("sh -c 'exit 3'"));
    for (int i = 0; i < 3; ++i) r.submit(job("touch later" + std::to_string(i)));
    EXPECT_FALSE(waitBackendLabelled("Link B"));
    const std::string log = err.text();
    EXPECT_THAT(log, HasSubstr("Jobs Wait failed @ Link B"));
    EXPECT_FALSE(exists("later0") || exists("later1") || exists("later2"))
        << static_cast<char>(type);
    EXPECT_TRUE(r.submit(job("touch after-reset"))) << "the labelled wait reset the runner";
    EXPECT_TRUE(waitBackendLabelled("Link E"));
    EXPECT_TRUE(exists("after-reset"));
  }
}

TEST_F(Runners, SuccessfulWaitsReportNothing) {
  FdCapture err;
  JobRunner& r = backend(JobsType::Threads, 2);
  for (int i = 0; i < 4; ++i) r.submit(job("true"));
  EXPECT_TRUE(waitBackendLabelled("Step How"));
  EXPECT_THAT(err.text(), Not(HasSubstr("Jobs ToDo")));
  EXPECT_THAT(err.text(), Not(HasSubstr("Jobs Wait failed")));
}

TEST_F(Runners, PoolReportsSignalsAndFinishedJobs) {
  backend(JobsType::Threads, 2);
  JobRunner& pool = *app().jobs.pool;
  std::vector<JobRecord> finished;
  pool.setFinishedSink(&finished);
  JobRecord killed;
  killed.command = "kill -9 $$";
  killed.name = "victim";
  ASSERT_TRUE(pool.submit(killed));
  EXPECT_FALSE(pool.waitAll());
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].name, "victim");
  EXPECT_EQ(finished[0].exitCode, 9);
  EXPECT_FALSE(pool.submit(killed)) << "a failed runner refuses work";
}

TEST_F(Runners, WaitWithReportCrossesOffFinishedNames) {
  backend(JobsType::Threads, 2);
  JobsState& j = app().jobs;
  j.pool->setFinishedSink(&j.finishedJobs);
  j.waitingFor = {"a", "b"};
  for (const char* n : {"a", "b"}) {
    JobRecord r;
    r.command = "true";
    r.name = n;
    ASSERT_TRUE(j.pool->submit(r));
  }
  EXPECT_TRUE(waitJobsWithReport("Build SP"));
  EXPECT_TRUE(j.waitingFor.empty());
  EXPECT_TRUE(j.finishedJobs.empty());
}

TEST_F(Runners, JobFilesArePrivateAndNeverLeftBehind) {
  JobRunner& r = backend(JobsType::Files, 2);
  ASSERT_TRUE(r.submit(job("echo ok > file-ran")));
  ASSERT_TRUE(r.submit(job("false")));
  r.waitAll();
  EXPECT_TRUE(exists("file-ran"));
  ScanMap m;
  lsFsWP(".", m, nullptr, "", "jobfile*", "");
  EXPECT_TRUE(m.empty()) << "no job file remains after success or failure";

  // A name taken in advance (here a link planted by someone else) fails the
  // start instead of being written through.
  r.reset();
  link(root() + "/victim", "jobfile-" + std::to_string(::getpid()) + "-3");
  EXPECT_FALSE(r.submit(job("true")));
  EXPECT_FALSE(exists("victim"));
}

TEST_F(Runners, NoopUntilATypeIsChosen) {
  auto r = makeCommandRunner(JobsType::None);
  EXPECT_FALSE(r->init(4));
  EXPECT_EQ(r->slotCount(), 0);
  EXPECT_FALSE(r->submit(job("true")));
  EXPECT_FALSE(r->waitAll());
}

TEST_F(Runners, ExportIsRefusedOnJobThreadsWhileTheMainThreadWorks) {
  FdCapture err;
  JobRunner& r = backend(JobsType::Threads, 4);
  for (int i = 0; i < 4; ++i) r.submit(job("export KW_THREAD_X=" + std::to_string(i)));
  // The main thread goes on using the store and the environment meanwhile,
  // as it does while it polls a build; the jobs must touch neither.
  VarStore& vars = app().config.vars;
  for (int i = 0; r.pendingCount() > 0; ++i) {
    vars.set("KW_MAIN_" + std::to_string(i % 16), "x");
    vars.lookup("KW_THREAD_X");
    ::setenv("KW_MAIN_ENV", std::to_string(i).c_str(), 1);
    r.poll();
  }
  EXPECT_FALSE(waitBackendLabelled("Jobs Wait"));
  EXPECT_THAT(err.text(), HasSubstr("Cannot export in a thread job: 'export KW_THREAD_X="));
  EXPECT_EQ(std::getenv("KW_THREAD_X"), nullptr);
  ::unsetenv("KW_MAIN_ENV");

  JobRunner& c = backend(JobsType::Current, 1);
  EXPECT_TRUE(c.submit(job("export KW_CURRENT_X=1"))) << "the main thread's own jobs may export";
  EXPECT_TRUE(waitBackendLabelled("Jobs Wait"));
  EXPECT_EQ(vars.lookup("KW_CURRENT_X"), "1");
  ::unsetenv("KW_CURRENT_X");
}

TEST_F(Runners, InterruptEndsStubbornJobsInEveryVariant) {
  for (JobsType type : kAllTypes) {
    const std::string marker = root() + "/group-" + static_cast<char>(type);
    const pid_t pid = ::fork();
    if (pid == 0) {
      // In a process of its own, so that the interrupt (which lasts for the
      // rest of a process) stays out of the test binary.
      JobRunner& r = backend(type, 2);
      r.submit(job("sh -c 'trap \"\" TERM; sleep 60 & echo $(ps -o pgid= -p $$) > " + marker +
                   "; wait'"));
      for (int i = 0; i < 2000 && sizeOf(marker) == 0; ++i) {
        r.poll();
        sleepMs(5);
      }
      ::raise(SIGINT);
      const bool ok = r.waitAll();
      ::_exit(!ok && interrupted() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << static_cast<char>(type) << ": the interrupt fails the job";
    const pid_t group = static_cast<pid_t>(std::atoi(text(marker.c_str()).c_str()));
    ASSERT_GT(group, 0) << static_cast<char>(type);
    EXPECT_EQ(aliveInGroupAfterKill(group), 0)
        << static_cast<char>(type) << ": a job that ignores SIGTERM is ended too";
  }
}

// Each runner with the job that runs in it, and a signal that stops a process.
struct StopCase {
  const char* what;
  JobsType type;  ///< None: the pool
  const char* signal;
};
const StopCase kStopCases[] = {
    {"pool", JobsType::None, "STOP"},       {"threads", JobsType::Threads, "TSTP"},
    {"current", JobsType::Current, "TTIN"}, {"files", JobsType::Files, "STOP"},
    {"pipes", JobsType::Pipes, "TSTP"},
};

TEST_F(Runners, AProcessStoppedAnywhereInAJobEndsItsWholeGroup) {
  for (const StopCase& c : kStopCases) {
    JobRunner& backendRunner = backend(c.type == JobsType::None ? JobsType::Threads : c.type, 2);
    JobRunner& r = c.type == JobsType::None ? *app().jobs.pool : backendRunner;
    const std::string marker = root() + "/group-" + c.what;
    // The job's shell records its group, leaves a process running beside
    // it, and runs a shell that stops itself. Should the stop go unseen, the
    // group is continued after a while, so that the test fails, not hangs.
    const std::string line = "echo $(ps -o pgid= -p $$) > " + marker +
                             "; sleep 60 & (sleep 20; kill -CONT 0) & sh -c 'kill -" + c.signal +
                             " $$'; echo after > ran-" + c.what;
    JobRecord rec = job(line, "Test");
    rec.output = root() + "/out-" + c.what;
    if (c.type == JobsType::None) rec.command = line;
    FdCapture err;
    r.submit(rec);
    EXPECT_FALSE(r.waitAll()) << c.what << ": the job failed";
    const std::string log = err.text();
    EXPECT_THAT(log, HasSubstr("| Ending job 'Test' for '" + root() + "/out-" + c.what + "' (pid "))
        << c.what;
    EXPECT_THAT(log, HasSubstr("(sh) was stopped, and nothing would continue it")) << c.what;
    EXPECT_FALSE(exists("ran-" + std::string(c.what))) << c.what;
    const pid_t group = static_cast<pid_t>(std::atoi(text(marker.c_str()).c_str()));
    ASSERT_GT(group, 0) << c.what;
    EXPECT_EQ(aliveInGroupAfterKill(group), 0) << c.what << ": nothing of the group survives";
    r.reset();
  }
}

// A wait sleeps until a job ends: each runner shows the end of a job it has
// not collected yet, by a descriptor that becomes readable (or at once).
TEST_F(Runners, TheEndOfAJobWakesTheWait) {
  for (const StopCase& c : kStopCases) {
    JobRunner& backendRunner = backend(c.type == JobsType::None ? JobsType::Threads : c.type, 2);
    JobRunner& r = c.type == JobsType::None ? *app().jobs.pool : backendRunner;
    JobRecord rec = job("true", "Test");
    if (c.type == JobsType::None) rec.command = "true";
    ASSERT_TRUE(r.submit(rec)) << c.what;
    std::vector<pollfd> before;
    bool readyBefore = false;
    r.addWakeFds(before, readyBefore);
    EXPECT_TRUE(readyBefore || !before.empty()) << c.what << ": something to wait on";
    bool woken = false;
    for (int i = 0; i < 2000 && !woken; ++i) {
      std::vector<pollfd> fds;
      bool ready = false;
      r.addWakeFds(fds, ready);
      woken = ready || (!fds.empty() && ::poll(fds.data(), fds.size(), 5) > 0);
      if (fds.empty()) sleepMs(5);
    }
    EXPECT_TRUE(woken) << c.what << ": the job's end is seen without polling the runner";
    EXPECT_TRUE(r.waitAll()) << c.what;
    std::vector<pollfd> after;
    bool readyAfter = false;
    r.addWakeFds(after, readyAfter);
    EXPECT_TRUE(after.empty() && !readyAfter) << c.what << ": nothing left to wake a wait";
  }
}

TEST_F(Runners, ACommandThatCannotStartIsReportedWithItsReason) {
  // One argument over the system's limit for a single argument (128 KiB on
  // Linux), and over the whole argument space as well: exec says E2BIG.
  const std::string big = "true " + std::string(2'200'000, 'x');
  for (const StopCase& c : kStopCases) {
    JobRunner& backendRunner = backend(c.type == JobsType::None ? JobsType::Threads : c.type, 2);
    JobRunner& r = c.type == JobsType::None ? *app().jobs.pool : backendRunner;
    JobRecord rec = job(big, "Link");
    rec.output = root() + "/app-" + c.what;
    if (c.type == JobsType::None) rec.command = big;
    FdCapture err;
    r.submit(rec);
    EXPECT_FALSE(r.waitAll()) << c.what;
    const std::string log = err.text();
    EXPECT_THAT(log, HasSubstr("| Cannot start job 'Link' for '" + root() + "/app-" + c.what +
                               "': /bin/sh: Argument list too long (a command of "))
        << c.what << "\n"
        << log.substr(0, 2000);
    r.reset();
  }
}

// Every kind of runner keeps a job's output and shows it in one piece when
// the job ends; a job with output of its own (a child instance) writes it
// where it likes, and no file is left in the capture directory.
// What a job wrote shows under what it made: "Compile <OUTPUT>" and the lines up to the next block.
std::string blockOf(const std::string& log, const std::string& output) {
  const std::string head = "| Compile " + output + "\n";
  const size_t at = log.find(head);
  if (at == std::string::npos) return "<none>";
  // Up to the next line of this program, which begins "~~ " or "!! ".
  const size_t from = at + head.size();
  size_t end = log.size();
  for (const char* mark : {"\n~~ ", "\n!! "})
    if (const size_t next = log.find(mark, from - 1); next != std::string::npos)
      end = std::min(end, next + 1);
  return log.substr(from, end - from);
}

TEST_F(Runners, ASlotHandsItsOutputFileOnUnlessAJobLeftAProcess) {
  ASSERT_TRUE(makeDirs(root() + "/capture"));
  // The file's number and birth: a new file may get a freed number, never its birth.
  const Str inode = "stat -L -c 'file %i %w' /proc/self/fd/1\n";
  const Str go = root() + "/go", wrote = root() + "/wrote";
  // Each wait is bounded, so that a fault fails the test instead of hanging it.
  const auto waitFor = [](const Str& file) {
    return "i=0; while [ ! -e " + file + " ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done";
  };
  for (JobsType type : {JobsType::Threads, JobsType::Pipes}) {
    removePath(go);
    removePath(wrote);
    JobRunner& one = backend(type, 1);
    one.setCaptureDir(root() + "/capture");
    JobRecord longer = job(inode + "echo a-long-first-line");
    longer.output = "c.o";
    JobRecord shorter = job(inode + "echo b");
    shorter.output = "d.o";
    // A process that outlives its job and writes while the next one runs.
    JobRecord leaves = job(inode + "(" + waitFor(go) + "; echo late; : > " + wrote + ") &");
    leaves.output = "e.o";
    JobRecord next = job(inode + ": > " + go + "\n" + waitFor(wrote) + "\necho next");
    next.output = "f.o";
    FdCapture err;
    for (JobRecord* j : {&longer, &shorter, &leaves, &next}) ASSERT_TRUE(one.submit(*j));
    EXPECT_TRUE(one.waitAll());
    const std::string log = err.text();
    const char t = static_cast<char>(type);
    const std::string c = blockOf(log, "c.o"), d = blockOf(log, "d.o");
    const std::string e = blockOf(log, "e.o"), f = blockOf(log, "f.o");
    ASSERT_THAT(d, ::testing::MatchesRegex("file [0-9]+ [^\n]*\nb\n")) << t << log;
    EXPECT_EQ(c.substr(0, c.find('\n')), d.substr(0, d.find('\n'))) << t << ": the same file";
    EXPECT_THAT(f, ::testing::MatchesRegex("file [0-9]+ [^\n]*\nnext\n")) << t << log;
    EXPECT_NE(e.substr(0, e.find('\n')), f.substr(0, f.find('\n')))
        << t << ": the file a process may still write to is not handed on";
    EXPECT_THAT(log, Not(HasSubstr("late"))) << t;
  }
}

TEST_F(Runners, EachRunnerShowsAJobsOutputUnderWhatItMade) {
  const JobsType types[] = {JobsType::Current, JobsType::Threads, JobsType::Files, JobsType::Pipes};
  ASSERT_TRUE(makeDirs(root() + "/capture"));
  for (JobsType type : types) {
    JobRunner& r = backend(type, 2);
    r.setCaptureDir(root() + "/capture");
    JobRecord made = job("echo out\necho err >&2");
    made.output = "a.o";
    JobRecord failed = job("echo first\nfalse\necho never");
    failed.output = "b.o";
    FdCapture err;
    ASSERT_TRUE(r.submit(made));
    r.submit(failed);
    EXPECT_FALSE(r.waitAll());
    const std::string log = err.text();
    EXPECT_THAT(log, HasSubstr("| Compile a.o\nout\nerr\n")) << static_cast<char>(type);
    EXPECT_THAT(log, HasSubstr("| FAILED: b.o (exit status 1)\necho first\nfalse\necho never\n"
                               "first\n"))
        << static_cast<char>(type);
    EXPECT_THAT(log, Not(HasSubstr("never\nnever"))) << "the command, not its output";
    EXPECT_TRUE(std::filesystem::is_empty(root() + "/capture")) << static_cast<char>(type);
  }
  JobRunner& pool = *app().jobs.pool;
  pool.setCaptureDir(root() + "/capture");
  JobRecord own;
  own.command = "echo mine >&2";
  own.name = "sub";
  own.ownOutput = true;
  FdCapture err;
  ASSERT_TRUE(pool.submit(own));
  EXPECT_TRUE(pool.waitAll());
  EXPECT_EQ(err.text(), "mine\n");
}
