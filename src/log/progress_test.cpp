#include "log/progress.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fresh_state.h"
#include "fs/fs_query.h"
#include "log/logger.h"
#include "runtime/unique_fd.h"

using ::testing::EndsWith;

TEST(Progress, TheLineFitsTheTerminalKeepingTheEndOfThePath) {
  struct Case {
    int64_t done, total;
    const char* job;
    int width;
    const char* line;
  } cases[] = {
      {1, 3, "app: a.o", 80, "[1/3] app: a.o"},
      {4, 3, "app: a.o", 80, "[3/3] app: a.o"},  // lost reports never show more done than queued
      {1, 3, "app: obj/long/path.o", 20, "[1/3] ...ong/path.o"},
      {1, 3, "app: x/\xc3\xa9t\xc3\xa9.o", 16, "[1/3] ...t\xc3\xa9.o"},  // never half a character
      {1, 3, "app: a.o", 8, "[1/3] "},  // no room for the job at all
  };
  for (const Case& c : cases)
    EXPECT_EQ(progressLine(c.done, c.total, c.job, c.width), c.line) << c.job << " " << c.width;
}

// The children's reports arrive through the FIFO in pieces of any size; the
// line is drawn in place and cleared before the next log line.
TEST(Progress, ReportsOfTheChildrenAreCountedAndDrawnInPlace) {
  FreshState fresh;
  setName("kw");
  char dir[] = "/tmp/kilnworks-progress-test-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const Str fifo = startProgressDisplay(dir);
  ASSERT_FALSE(fifo.empty());
  struct stat st {};
  ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "no one else may feed or read it";
  ASSERT_GE(progressFd(), 0);
  EXPECT_EQ(::fcntl(progressFd(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << "no child inherits it";

  UniqueFd child(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
  ASSERT_TRUE(child.ok());
  FdCapture cap;
  ASSERT_TRUE(writeAll(child.get(), "q\nq\nslib: a.o\ne\nslib: b"));
  readProgress();
  ASSERT_TRUE(writeAll(child.get(), ".o\nx unknown\n"));
  readProgress();
  logMsg(kInfo, "next");
  endProgress();
  EXPECT_EQ(cap.text(), "\r[1/2] lib: a.o\x1b[K\r[1/2] lib: b.o\x1b[K\r\x1b[K~~ kw | next\n");
  EXPECT_FALSE(exists(fifo)) << "removed at the end";
  EXPECT_EQ(::rmdir(dir), 0) << "nothing left in the temporary directory";
}

TEST(Progress, AChildFeedsOnlyAFifoThatSomeoneReads) {
  FreshState fresh;
  char dir[] = "/tmp/kilnworks-progress-test-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const Str fifo = Str(dir) + "/status";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(feedProgress(fifo, true)) << "the run that drew the line has ended";
  const Str plain = Str(dir) + "/file";
  UniqueFd(::open(plain.c_str(), O_WRONLY | O_CREAT, 0600));
  EXPECT_FALSE(feedProgress(plain, true)) << "never written into a file named in the environment";

  UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
  ASSERT_TRUE(feedProgress(fifo, true));
  setProgressProject("lib");
  FdCapture cap;
  progressJobQueued();
  progressJobStarted("a.o");
  progressJobEnded();
  logMsg(kInfo, "mine");
  EXPECT_THAT(cap.text(), EndsWith("\r\x1b[K~~ | mine\n"))
      << "each line clears the terminal's line, where the top's status line may be";
  char buf[256] = {};
  const ssize_t n = ::read(reader.get(), buf, sizeof buf - 1);
  EXPECT_EQ(Str(buf, n > 0 ? static_cast<size_t>(n) : 0), "q\nslib: a.o\ne\n");
  endProgress();
  ::unlink(fifo.c_str());
  ::unlink(plain.c_str());
  ::rmdir(dir);
}
