#include "jobs/job_tokens.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fs/fs_query.h"
#include "in_temp_dir.h"

using ::testing::HasSubstr;

namespace {

class Tokens : public InTempDir {
 protected:
  // The tokens waiting in the FIFO at PATH.
  static int inPool(const Str& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK));
    int n = -1;
    if (!fd.ok() || ::ioctl(fd.get(), FIONREAD, &n) != 0) return -1;
    return n;
  }
  static JobServerAuth fifo(const Str& path) {
    JobServerAuth a;
    a.form = JobServerAuth::Form::Fifo;
    a.path = path;
    return a;
  }
};

}  // namespace

TEST_F(Tokens, APoolHoldsJobsLessOneTokensBesideTheImplicitSlot) {
  Str dir;
  {
    JobTokens top;
    ASSERT_TRUE(top.createPool(3, root()));
    dir = top.ledgerDir();
    EXPECT_EQ(inPool(top.fifoPath()), 2);
    JobToken t[4];
    EXPECT_TRUE(top.tryAcquire(t[0]));
    EXPECT_EQ(t[0].kind, JobToken::Kind::Implicit);
    EXPECT_TRUE(top.tryAcquire(t[1]));
    EXPECT_TRUE(top.tryAcquire(t[2]));
    EXPECT_EQ(t[2].kind, JobToken::Kind::Byte);
    EXPECT_EQ(t[2].byte, '+');
    EXPECT_FALSE(top.tryAcquire(t[3])) << "three jobs at -j 3";
    EXPECT_EQ(inPool(top.fifoPath()), 0);
    for (JobToken& token : t) top.release(token);
    EXPECT_EQ(inPool(top.fifoPath()), 2) << "exactly the tokens taken went back";
    EXPECT_EQ(top.heldTokens(), 0);
  }
  EXPECT_FALSE(exists(dir)) << "the pool's directory goes with it";
}

TEST_F(Tokens, AJoinedProcessTakesFromTheSamePool) {
  JobTokens top, child;
  ASSERT_TRUE(top.createPool(2, root()));
  Str why;
  ASSERT_TRUE(child.join(fifo(top.fifoPath()), "", why)) << why;
  JobToken a, b, c, d;
  EXPECT_TRUE(top.tryAcquire(a));    // the top's implicit slot
  EXPECT_TRUE(child.tryAcquire(b));  // the child's: its parent's job slot
  EXPECT_EQ(b.kind, JobToken::Kind::Implicit);
  EXPECT_TRUE(child.tryAcquire(c));  // the one token
  EXPECT_FALSE(top.tryAcquire(d)) << "the child holds the only token";
  child.release(c);
  EXPECT_TRUE(top.tryAcquire(d));
  top.release(d);
  top.release(a);
  child.release(b);
}

TEST_F(Tokens, TheTokensOfADeadProcessComeBackThroughItsRecord) {
  JobTokens top;
  ASSERT_TRUE(top.createPool(3, root()));
  const pid_t pid = ::fork();
  if (pid == 0) {
    JobTokens child;
    Str why;
    JobToken t[3];
    const bool joined = child.join(fifo(top.fifoPath()), top.ledgerDir(), why);
    const bool took = joined && child.tryAcquire(t[0]) && child.tryAcquire(t[1]) &&
                      child.tryAcquire(t[2]) && t[2].kind == JobToken::Kind::Byte;
    ::_exit(took ? 0 : 1);  // dies without giving anything back
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(inPool(top.fifoPath()), 0) << "the child took both tokens";
  EXPECT_EQ(top.giveBackFor(pid), 2);
  EXPECT_EQ(inPool(top.fifoPath()), 2);
  EXPECT_EQ(top.giveBackFor(pid), 0) << "the record is gone: nothing is given back twice";
}

TEST_F(Tokens, APipeJobserverIsUsedOnlyWithOpenDescriptors) {
  JobServerAuth closed;
  closed.form = JobServerAuth::Form::Pipe;
  closed.readFd = 1000;
  closed.writeFd = 1001;
  JobTokens none;
  Str why;
  EXPECT_FALSE(none.join(closed, "", why));
  EXPECT_THAT(why, HasSubstr("descriptors 1000,1001 are not open here"));

  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  ASSERT_EQ(::write(p[1], "x", 1), 1);
  JobServerAuth open = closed;
  open.readFd = p[0];
  open.writeFd = p[1];
  {
    JobTokens client;
    ASSERT_TRUE(client.join(open, "", why)) << why;
    JobToken a, b, c;
    EXPECT_TRUE(client.tryAcquire(a));
    EXPECT_TRUE(client.tryAcquire(b));
    EXPECT_EQ(b.byte, 'x');
    EXPECT_FALSE(client.tryAcquire(c)) << "an empty pipe does not block";
    EXPECT_EQ(::fcntl(p[0], F_GETFL) & O_NONBLOCK, 0) << "make's read end stays blocking";
    client.release(b);
    client.release(a);
  }
  char back = 0;
  EXPECT_EQ(::read(p[0], &back, 1), 1);
  EXPECT_EQ(back, 'x') << "the byte read goes back";
  ::close(p[0]);
  ::close(p[1]);
}

TEST_F(Tokens, AnOwnBudgetCountsWithoutAPool) {
  JobTokens own;
  own.useOwn(2);
  JobToken a, b, c;
  EXPECT_TRUE(own.tryAcquire(a));
  EXPECT_TRUE(own.tryAcquire(b));
  EXPECT_FALSE(own.tryAcquire(c));
  own.release(a);
  EXPECT_TRUE(own.tryAcquire(c));
  EXPECT_EQ(own.waitFd(), -1);
}
