/*
 * Tests runStepCommand in a temporary directory: which lines it runs itself and which it leaves to
 * the shell, what its commands write and remove, and what they log on failure. The step helper
 * runs one line while capturing standard output and a second stream that holds the log, records
 * whether the line succeeded and what it was rewritten to, and returns whether it was handled;
 * each test then checks files and captured text.
 */
#include "goals/step_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/app_state.h"
#include "fs/fs_change.h"
#include "fs/fs_query.h"
#include "in_temp_dir.h"
#include "jobs/command_lines.h"
#include "runtime/clock.h"

using ::testing::HasSubstr;

namespace {

class StepCommands : public InTempDir {
 protected:
  // Runs LINE; returns handled, with its success, output and log captured.
  bool step(const std::string& line) {
    FdCapture out(STDOUT_FILENO);
    FdCapture err;
    Str l = line;
    const LineOutcome taken = runStepCommand(l);
    // True only for Done; a handled line that failed leaves it false.
    ok_ = taken == LineOutcome::Done;
    out_ = out.text();
    err_ = err.text();
    rewritten_ = l;
    // True when the line was handled here, whether it succeeded or failed.
    return taken != LineOutcome::NotMine;
  }
  Str content(const char* path) {
    Str t;
    readTextFile(path, t);
    return t;
  }
  bool ok_ = false;
  std::string out_, err_;
  Str rewritten_;
};

}  // namespace

TEST_F(StepCommands, EchoAndRedirection) {
  EXPECT_TRUE(step("echo a 'b c'"));
  EXPECT_EQ(out_, "a b c\n");
  EXPECT_TRUE(step("echo"));
  EXPECT_EQ(out_, "\n");
  EXPECT_FALSE(step("echo $HOME")) << "the shell expands it";
  EXPECT_FALSE(step("echo -n x"));
  EXPECT_FALSE(step("echo x >"));
  // "x > out.txt" with a blank is handled, but '>' joined to a word goes to the shell.
  EXPECT_FALSE(step("echo x >out.txt")) << "a glued redirection is the shell's";
  EXPECT_TRUE(step("echo x > out.txt"));
  EXPECT_TRUE(step("echo y >> out.txt"));
  EXPECT_TRUE(ok_);
  EXPECT_EQ(content("out.txt"), "x\ny\n");
  EXPECT_FALSE(step("echo a'b c'd")) << "quotes inside a word are joined by the shell";
  EXPECT_FALSE(step("echo \"$HOME\"")) << "double quotes still expand in the shell";
  EXPECT_TRUE(step("echo '$HOME' \"a|b\""));
  EXPECT_EQ(out_, "$HOME a|b\n");
  // The missing directory makes the write fail; the line is still handled and the message names
  // the file and the directory.
  EXPECT_TRUE(step("echo x > no/dir/file"));
  EXPECT_FALSE(ok_);
  EXPECT_THAT(err_, HasSubstr("Cannot write into 'no/dir/file' | cwd: " + root()));
  // Above zero the threshold skips echo before parsing, so the redirected file is never made.
  setThreshold(3);
  EXPECT_TRUE(step("echo quiet > q.txt"));
  EXPECT_FALSE(exists("q.txt")) << "quiet mode writes nothing";
}

TEST_F(StepCommands, RemoveAndDirectories) {
  EXPECT_TRUE(step("rm -f missing"));
  EXPECT_TRUE(ok_);
  EXPECT_FALSE(step("rm -rf dir")) << "-rf is not a known option";
  EXPECT_TRUE(step("mkdir -p build/obj/x"));
  put("build/obj/x/f.o");
  // -p removes build/obj with the file inside it but leaves its parent build.
  EXPECT_TRUE(step("rmdir -p build/obj"));
  EXPECT_TRUE(ok_);
  EXPECT_FALSE(exists("build/obj"));
  EXPECT_TRUE(exists("build"));
  EXPECT_TRUE(step("mkdir a/b"));
  EXPECT_FALSE(ok_);
  EXPECT_THAT(err_, HasSubstr("Cannot create directory 'a/b' | cwd: " + root()));
  EXPECT_FALSE(step("mkdir"));
  // A missing path is handled here and fails with a message rather than going to the shell.
  EXPECT_TRUE(step("rmdir top.txt-missing"));
  EXPECT_THAT(err_, HasSubstr("Not a directory 'top.txt-missing'"));
  put("f1");
  put("f2");
  EXPECT_TRUE(step("rm f1 nope f2"));
  EXPECT_TRUE(ok_) << "a path that does not exist counts as removed";
  EXPECT_FALSE(exists("f1") || exists("f2"));
  // rmrec knows only -f, so -r refuses the line.
  EXPECT_FALSE(step("rmrec -r x"));
  // touch with no operands is accepted and succeeds.
  EXPECT_TRUE(step("touch"));
  EXPECT_TRUE(ok_);
  EXPECT_TRUE(step("touchrec deep/er/t.txt"));
  EXPECT_TRUE(exists("deep/er/t.txt"));
}

// Each line reaches a directory through "." or ".."; removal must fail and leave every file in
// place.
TEST_F(StepCommands, RemovalNeverEscapesItsPath) {
  for (const char* line : {"rm -r build/..", "rmdir -p build/..", "rm -r build/../src/..",
                           "rmrec src/.", "rm build/.", "rmdir build/./"}) {
    // The tree is rebuilt for each line, so a line that removed something could not hide the next
    // line's result.
    ASSERT_TRUE(makeDirs("build/obj") && makeDirs("src/deep"));
    put("src/deep/a.c");
    put("keep.txt");
    EXPECT_TRUE(step(line)) << line;
    EXPECT_FALSE(ok_) << line << ": refused, as a shell refuses it";
    EXPECT_THAT(err_, HasSubstr("Cannot remove")) << line;
    EXPECT_TRUE(exists("src/deep/a.c") && exists("keep.txt") && exists("build/obj"))
        << line << ": nothing is deleted";
  }
}

TEST_F(StepCommands, ShellCharactersGoToTheShell) {
  // Each would be misread by the interpreter; the shell gets the whole line.
  for (const char* line : {"rm -r obj # old objs", "echo a ; echo b", "echo a;b", "touch a\\ b",
                           "mkdir -p ~/x", "echo ~", "touch '#x' #y"}) {
    EXPECT_FALSE(step(line)) << line;
  }
  // '#' inside a word is plain, and quoted '~' and '#' are literal.
  EXPECT_TRUE(step("echo a#b '~' '#'")) << "# inside a word and quoted ones are plain";
  EXPECT_EQ(out_, "a#b ~ #\n");
}

TEST_F(StepCommands, Copies) {
  put("a", "A");
  put("b", "B");
  dir("d");
  // With three operands the target must be an existing directory, and c is not one.
  EXPECT_FALSE(step("cp a b c")) << "c is not an existing directory";
  EXPECT_TRUE(step("cp a b d"));
  EXPECT_TRUE(ok_);
  EXPECT_EQ(content("d/a"), "A");
  EXPECT_TRUE(step("cprec -t d a"));
  EXPECT_TRUE(step("cp a copy"));
  EXPECT_EQ(content("copy"), "A");
  EXPECT_FALSE(step("cp -a d x")) << "-a with a directory source";
  EXPECT_TRUE(step("cp missing x"));
  EXPECT_FALSE(ok_);
  EXPECT_THAT(err_, HasSubstr("Cannot copy 'missing' to 'x' | cwd: "));
  EXPECT_THAT(err_, HasSubstr(" | No such file or directory")) << "the system's reason";
  // a's time is set to 1000 s; -a keeps it on the copy, while a plain copy gets a newer time.
  age("a", 1000);
  EXPECT_TRUE(step("cp -a a kept"));
  EXPECT_EQ(mtimeOf("kept"), 1000LL * 1'000'000'000);
  EXPECT_TRUE(step("cp a fresh"));
  EXPECT_GT(mtimeOf("fresh"), 1000LL * 1'000'000'000) << "without -a the copy is new";
}

TEST_F(StepCommands, SleepDurations) {
  EXPECT_FALSE(step("sleep 1d"));
  EXPECT_FALSE(step("sleep"));
  EXPECT_FALSE(step("sleep x"));
  const int64_t t0 = nowMonoNs();
  // 0.0005m is 0.03 s, so the three words total 0.04 s.
  EXPECT_TRUE(step("sleep 0.01 0.0005m 0s"));
  EXPECT_GE(nowMonoNs() - t0, 40'000'000) << "0.01 s + 0.03 s";
  // Durations that do not fit the clock fail at once; nothing throws.
  for (const std::string& line :
       {"sleep " + std::string(400, '9'), std::string("sleep 99999999999h"),
        "sleep 1" + std::string(310, '0') + ".5m"}) {
    // Each is handled and fails at once: 400 nines overflow to infinity, 99999999999h is far past
    // the limit, and so is a 311-digit count of minutes.
    EXPECT_TRUE(step(line)) << line;
    EXPECT_FALSE(ok_) << line;
    EXPECT_THAT(err_, HasSubstr("Cannot sleep '"));
  }
}

TEST_F(StepCommands, CatOnlyWhenEnabled) {
  put("x", "a\r\n");
  put("y", "b\n");
  // With debugCat off, cat goes to the shell.
  EXPECT_FALSE(step("cat x y > xy"));
  app().goals.debugCat = true;
  EXPECT_TRUE(step("cat x y > xy"));
  // x was written with CR LF, yet the expected text has no carriage return.
  EXPECT_EQ(content("xy"), "a\nb\n");
  EXPECT_TRUE(step("cat x"));
  EXPECT_FALSE(ok_) << "without a redirection there is nowhere to write";
}

TEST_F(StepCommands, ExportSysAndOwnName) {
  app().fs.startDir = origin();  // where the test binary was started from
  EXPECT_TRUE(step("export KW_STEP_X='1 2'"));
  EXPECT_EQ(app().config.vars.lookup("KW_STEP_X"), "1 2");
  // An unquoted blank in the value makes export fail, though the line is still handled.
  EXPECT_TRUE(step("export KW_STEP_Y=a b"));
  EXPECT_FALSE(ok_);
  app().goals.systemCalls = true;
  EXPECT_FALSE(step("touch t")) << "--sys sends everything to the shell";
  app().goals.systemCalls = false;
  // xkw is rewritten to the running executable, while make is left as it was.
  EXPECT_FALSE(step("xkw -q all"));
  EXPECT_EQ(rewritten_, ownExePath() + " -q all");
  EXPECT_FALSE(step("make all"));
  EXPECT_EQ(rewritten_, "make all");
  ::unsetenv("KW_STEP_X");
}

TEST_F(StepCommands, CommandLinePrefixes) {
  // The - and @ prefixes combine in either order; with - a failing command still counts as ok.
  EXPECT_TRUE(runCommandLine("- @ false", runStepCommand).ok);
  EXPECT_TRUE(runCommandLine("@-false", runStepCommand).ok);
  EXPECT_TRUE(runCommandLine(" - ", runStepCommand).ok) << "only prefixes: nothing runs";
  // The reported line has its @ removed, and the command's exit status 5 comes back as the status.
  const CommandResult r = runCommandLine("@sh -c 'exit 5'", runStepCommand);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.failedLine, "sh -c 'exit 5'");
  EXPECT_EQ(runCommandLine("mkdir", runStepCommand).status, 1)
      << "not handled: the shell's mkdir complains";
  EXPECT_EQ(runCommandLine("rmdir not-here", runStepCommand).status, 2)
      << "an internal failure is status 2";
}
