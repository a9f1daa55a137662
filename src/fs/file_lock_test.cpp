#include "fs/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "fresh_state.h"

namespace {

// Runs BODY in a child process (locks are per process) and gives its exit code.
template <typename Body>
int inChild(Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

}  // namespace

TEST(FileLock, ASecondProcessIsToldWhoHoldsItAndWaitsForIt) {
  TempDir dir;
  const Str path = dir.file("lock");
  int toParent[2];
  ASSERT_EQ(::pipe(toParent), 0);
  auto first = std::make_unique<FileLock>();
  pid_t holder = -1;
  ASSERT_EQ(first->tryTake(path, holder), FileLock::Outcome::kTaken);
  ASSERT_TRUE(first->held());

  const pid_t self = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    FileLock second;
    pid_t who = 0;
    const bool busy = second.tryTake(path, who) == FileLock::Outcome::kBusy && who == self;
    const char said = busy ? 'b' : 'x';
    if (::write(toParent[1], &said, 1) != 1) ::_exit(3);
    ::_exit(busy && second.wait() && second.held() ? 0 : 2);
  }
  char said = 0;
  ASSERT_EQ(::read(toParent[0], &said, 1), 1);
  EXPECT_EQ(said, 'b') << "busy, held by this process";
  first.reset();  // gives the lock up: the child's wait ends
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : toParent) ::close(fd);

  FileLock again;
  EXPECT_EQ(again.tryTake(path, holder), FileLock::Outcome::kTaken)
      << "the child's lock ended with it";
  EXPECT_EQ(inChild([&] {
              FileLock other;
              pid_t who = 0;
              return other.tryTake(path, who) == FileLock::Outcome::kBusy ? 0 : 1;
            }),
            0);
}

TEST(FileLock, ItsDescriptorIsClosedOnExecAndAMissingDirFails) {
  TempDir dir;
  const Str path = dir.file("lock");
  FileLock lock;
  pid_t holder = 0;
  ASSERT_EQ(lock.tryTake(path, holder), FileLock::Outcome::kTaken);
  int found = 0;
  for (int fd = 0; fd < 1024; ++fd) {
    char target[4096];
    const Str link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    if (n <= 0 || Str(target, static_cast<size_t>(n)) != path) continue;
    ++found;
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "no program the run starts may keep it";
  }
  EXPECT_EQ(found, 1);
  FileLock none;
  EXPECT_EQ(none.tryTake(dir.file("no/such/lock"), holder), FileLock::Outcome::kFailed);
}
