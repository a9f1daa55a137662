#include "fs/fs_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "fs/fs_change.h"
#include "fs/fs_query.h"
#include "in_temp_dir.h"

using FsCopy = InTempDir;

namespace {
Str content(const Str& path) {
  Str t;
  readTextFile(path, t);
  return t;
}
}  // namespace

TEST_F(FsCopy, CopyCarriesTimeAndBits) {
  put("src", "hello");
  ASSERT_EQ(::chmod("src", 0750), 0);
  age("src", 1234);
  EXPECT_TRUE(copyFile("src", "dst"));
  EXPECT_EQ(content("dst"), "hello");
  EXPECT_EQ(mtimeOf("dst"), 1234LL * 1'000'000'000);
  struct stat st;
  ASSERT_EQ(::stat("dst", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
  dir("into");
  EXPECT_TRUE(copyFile("src", "into/"));
  EXPECT_EQ(content("into/src"), "hello");
  EXPECT_TRUE(copyFile("src", "a/b/c", "p"));
  EXPECT_EQ(content("a/b/c"), "hello");
  EXPECT_TRUE(copyFile("src", "dst", "a"));
  EXPECT_EQ(content("dst"), "hellohello");
}

TEST_F(FsCopy, CopyRefusals) {
  dir("d");
  put("f", "data");
  EXPECT_FALSE(copyFile("d", "x"));
  EXPECT_FALSE(copyFile("", "x"));
  EXPECT_FALSE(copyFile("f", ""));
  EXPECT_FALSE(copyFile("f/", "x"));
  EXPECT_FALSE(copyFile("missing", "x"));
  EXPECT_FALSE(copyFile("f", "no/parent"));
  EXPECT_TRUE(copyFile("f", "f"));
  EXPECT_TRUE(copyFile("f", "./d/../f")) << "the same file under another name";
  EXPECT_EQ(content("f"), "data") << "copying a file onto itself must not truncate it";
}

TEST_F(FsCopy, CopyIfChangedKeepsTimeOfEqualTarget) {
  put("a", "same");
  put("b", "same");
  age("b", 1000);
  EXPECT_TRUE(copyIfChanged("a", "b"));
  EXPECT_EQ(mtimeOf("b"), 1000LL * 1'000'000'000);
  put("a", "other");
  age("a", 3000);
  EXPECT_TRUE(copyIfChanged("a", "b"));
  EXPECT_EQ(content("b"), "other");
  EXPECT_EQ(mtimeOf("b"), 3000LL * 1'000'000'000);
  EXPECT_TRUE(sameContent("a", "b"));
  put("c", "otheR");
  EXPECT_FALSE(sameContent("a", "c"));
  EXPECT_FALSE(sameContent("a", "missing"));
}

TEST_F(FsCopy, MoveAndMoveIfChanged) {
  put("m", "move me");
  age("m", 1500);
  EXPECT_TRUE(moveFile("m", "sub/m2", "p"));
  EXPECT_FALSE(exists("m"));
  EXPECT_EQ(content("sub/m2"), "move me");
  EXPECT_EQ(mtimeOf("sub/m2"), 1500LL * 1'000'000'000);
  put("n", "move me");
  EXPECT_TRUE(moveIfChanged("n", "sub/m2"));
  EXPECT_FALSE(exists("n"));
  EXPECT_FALSE(moveFile("sub/m2", "/dev/null"));
  EXPECT_FALSE(moveFile("missing", "x"));
}

TEST_F(FsCopy, MoveAcrossFileSystems) {
  // /dev/shm is a separate tmpfs on Linux; skip where it is not.
  struct stat here, shm;
  if (::stat("/dev/shm", &shm) != 0 || ::stat(".", &here) != 0 || here.st_dev == shm.st_dev)
    GTEST_SKIP() << "no second file system to move across";
  put("x", "across");
  const Str target = "/dev/shm/kw-move-test-" + std::to_string(::getpid());
  EXPECT_TRUE(moveFile("x", target));
  EXPECT_FALSE(exists("x"));
  EXPECT_EQ(content(target), "across");
  removePath(target);
}

TEST_F(FsCopy, LinksAreCopiedAsLinks) {
  put("t", "target");
  link("t", "l");
  EXPECT_TRUE(copyLink("l", "l2"));
  EXPECT_TRUE(isLink("l2"));
  EXPECT_EQ(content("l2"), "target");
  EXPECT_TRUE(copyLink("l", "l2")) << "an existing link at the target is replaced";
  EXPECT_TRUE(moveAny("l", "d/l3", "p"));
  EXPECT_FALSE(exists("l", false));
  EXPECT_TRUE(isLink("d/l3"));
  EXPECT_FALSE(copyLink("t", "x")) << "not a link";
}

TEST_F(FsCopy, ConcatFilesLineEnds) {
  put("crlf", "a\r\nb\r\n");
  put("lf", "c\nd\n");
  put("cr", "e\rf\r");
  EXPECT_TRUE(concatFiles("crlf|lf", "out1"));
  EXPECT_EQ(content("out1"), "a\nb\nc\nd\n");
  EXPECT_TRUE(concatFiles("crlf", "out2"));
  EXPECT_EQ(content("out2"), "a\r\nb\r\n");
  EXPECT_TRUE(concatFiles("cr|lf", "out3", "", "\r\n"));
  EXPECT_EQ(content("out3"), "e\r\nf\r\nc\r\nd\r\n");
  EXPECT_FALSE(concatFiles("lf|missing|cr", "x/out4", "p"));
  EXPECT_EQ(content("x/out4"), "c\nd\ne\nf\n") << "the readable inputs are still joined";
}

namespace {
// Names in the working directory other than those given.
std::vector<std::string> othersIn(const std::string& dir, std::vector<std::string> known) {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  while (const dirent* e = d != nullptr ? ::readdir(d) : nullptr) {
    const std::string n = e->d_name;
    if (n != "." && n != ".." && std::find(known.begin(), known.end(), n) == known.end())
      out.push_back(n);
  }
  if (d != nullptr) ::closedir(d);
  return out;
}
}  // namespace

TEST_F(FsCopy, ALinkAtTheTargetIsReplacedNeverWrittenThrough) {
  dir("out");
  put("out/outside", "precious");
  dir("deploy");
  put("new", "new bytes");
  put("same", "precious");
  for (const char* how : {"copyFile", "copyIfChanged", "copyIfChanged of equal bytes"}) {
    removePath("deploy/app");
    link(root() + "/out/outside", "deploy/app");
    const std::string source = std::string(how).find("equal") != std::string::npos ? "same" : "new";
    EXPECT_TRUE(how == std::string("copyFile") ? copyFile(source, "deploy/app")
                                               : copyIfChanged(source, "deploy/app"))
        << how;
    EXPECT_FALSE(isLink("deploy/app")) << how << ": the link is replaced by the file";
    EXPECT_EQ(content("deploy/app"), content(source)) << how;
    EXPECT_EQ(content("out/outside"), "precious") << how << ": the link's target is untouched";
  }
  EXPECT_TRUE(othersIn("deploy", {"app"}).empty()) << "no temporary file is left";
}

TEST_F(FsCopy, AFileInUseKeepsItsOldBytesForThoseUsingIt) {
  put("lib.so", "old library");
  put("new.so", "the new library, longer");
  // A program that has the library open (or mapped) reads the old file.
  const int fd = ::open("lib.so", O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(copyFile("new.so", "lib.so"));
  char buf[64] = {};
  EXPECT_EQ(::pread(fd, buf, sizeof buf, 0), 11);
  EXPECT_EQ(std::string(buf), "old library") << "the old file is not truncated nor rewritten";
  ::close(fd);
  EXPECT_EQ(content("lib.so"), "the new library, longer");

  // A running program is replaced, not refused with "Text file busy".
  ASSERT_TRUE(copyFile("/bin/sleep", "prog"));
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("./prog", "prog", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  for (int i = 0; i < 500; ++i) {
    char target[4096] = {};
    if (::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof target - 1) >
            0 &&
        std::string(target).ends_with("/prog"))
      break;
    ::usleep(2000);
  }
  EXPECT_TRUE(copyFile("new.so", "prog")) << std::strerror(errno);
  EXPECT_EQ(content("prog"), "the new library, longer");
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "the running program goes on";
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  EXPECT_TRUE(othersIn(".", {"lib.so", "new.so", "prog"}).empty()) << "no temporary file is left";
}

TEST_F(FsCopy, AFailedCopyTellsWhyAndLeavesNothingBehind) {
  put("f", "data");
  dir("d");
  dir("t");
  dir("t/sub");
  put("t/file", "x");
  struct Case {
    const char* source;
    const char* target;
    int error;
  };
  for (const Case& c : {
           Case{"missing", "t/x", ENOENT},
           Case{"d", "t/x", EISDIR},
           Case{"f", "no/such/dir/x", ENOENT},
           Case{"f", "t/file/x", ENOTDIR},
           Case{"f", "t/sub", EISDIR},
       }) {
    errno = 0;
    EXPECT_FALSE(copyFile(c.source, c.target)) << c.source << " >> " << c.target;
    EXPECT_EQ(errno, c.error) << c.source << " >> " << c.target << ": " << std::strerror(errno);
  }
  errno = 0;
  EXPECT_FALSE(copyFile("f", "t/file/x", "p")) << "parents cannot be made";
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_TRUE(othersIn("t", {"sub", "file"}).empty()) << "no temporary file is left";
  EXPECT_TRUE(othersIn("t/sub", {}).empty());
  EXPECT_EQ(content("t/file"), "x");
}
