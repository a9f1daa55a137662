#include "patterns/fs_listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fs/fs_change.h"
#include "in_temp_dir.h"

namespace {

StrVec keys(const ScanMap& m) {
  StrVec out;
  for (const auto& [k, v] : m) out.push_back(k);
  return out;
}

class Listing : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    dir("src");
    dir("src/sub");
    dir("build");
    put("src/a.c", "aaa");
    put("src/b.h", "bb");
    put("src/sub/c.c", "c");
    put("src/.hidden", "h");
    put("build/a.o");
    put("top.txt");
  }
};

}  // namespace

TEST_F(Listing, WholeTreeRelativeToTheStart) {
  ScanMap m;
  ScanCounters c;
  EXPECT_TRUE(lsFsWP("R", m, &c, "", "", ""));
  EXPECT_EQ(keys(m), (StrVec{"build/", "build/a.o", "src/", "src/.hidden", "src/a.c", "src/b.h",
                             "src/sub/", "src/sub/c.c", "top.txt"}));
  EXPECT_EQ(c.dirs, 3);
  EXPECT_EQ(c.files, 6);
  EXPECT_EQ(c.totalSize, 3 + 2 + 1 + 1 + 1 + 1);
  EXPECT_EQ(c.largestSize, 3);
  EXPECT_EQ(m["src/a.c"].size, 3);
}

TEST_F(Listing, YesNoListsAndTypeFilter) {
  ScanMap m;
  EXPECT_TRUE(lsFsWP("", m, nullptr, "", "*.c", "build"));
  EXPECT_EQ(keys(m), (StrVec{"src/a.c", "src/sub/c.c"})) << "a NO match on a directory prunes it";
  m.clear();
  EXPECT_TRUE(lsFsWP("", m, nullptr, "src", "", "", FileKind::Dir));
  EXPECT_EQ(keys(m), (StrVec{"src/", "src/sub/"}));
  m.clear();
  EXPECT_TRUE(lsFsWP(".", m, nullptr, "src", "", ""));
  EXPECT_EQ(keys(m), (StrVec{"src/", "src/.hidden", "src/a.c", "src/b.h", "src/sub/"}));
  m.clear();
  ASSERT_EQ(::chmod("src/a.c", 0755), 0);
  EXPECT_TRUE(lsFsWP("", m, nullptr, "", "", "", FileKind::Executable));
  EXPECT_EQ(keys(m), StrVec{"src/a.c"});
}

TEST_F(Listing, StartPatternsAndWrongPaths) {
  ScanMap m;
  ScanCounters c;
  EXPECT_TRUE(lsFsWP("", m, &c, "s*/sub|top.txt", "", ""));
  EXPECT_EQ(keys(m), (StrVec{"src/sub/", "src/sub/c.c", "top.txt"}));
  m.clear();
  EXPECT_TRUE(lsFsWP(".", m, &c, "nothing-here", "", ""));
  EXPECT_TRUE(m.count("top.txt")) << "a literal missing start is dropped: the cwd is listed";
  m.clear();
  EXPECT_FALSE(lsFsWP("", m, &c, "*/missing", "", ""));
  EXPECT_FALSE(lsFsWP("", m, &c, "*/missing", "", ""));
  EXPECT_EQ(c.errors, "ls-fs-WP wrong path : src/missing\nls-fs-WP wrong path : build/missing\n")
      << "each wrong path is reported once across calls (the stack pops the last first)";
}

TEST_F(Listing, LinksWithAndWithoutFollowing) {
  dir("ext");
  put("ext/e.c");
  link("../ext", "src/lext");
  link("a.c", "src/la");
  ScanMap m;
  ScanCounters c;
  EXPECT_TRUE(lsFsWP("", m, &c, "src", "", "", FileKind::File));
  EXPECT_FALSE(m.count("src/la")) << "without L a link is never an F entry";
  EXPECT_FALSE(m.count("src/lext/e.c"));
  EXPECT_EQ(c.skippedLinks, (StrSet{"src/la", "src/lext"})) << "but the caller learns of them";
  m.clear();
  ScanCounters followed;
  EXPECT_TRUE(lsFsWP("L", m, &followed, "src", "", "", FileKind::File));
  EXPECT_TRUE(followed.skippedLinks.empty());
  EXPECT_TRUE(m.count("src/la"));
  EXPECT_TRUE(m.count("src/lext/e.c")) << "L descends into linked directories";
  m.clear();
  EXPECT_TRUE(lsFsWP("S", m, nullptr, "src/lext", "", ""));
  EXPECT_EQ(keys(m), StrVec{"src/lext"}) << "S: a start link to a directory is an entry";
  m.clear();
  EXPECT_TRUE(lsFsWP("", m, nullptr, "src/lext", "", ""));
  EXPECT_TRUE(m.count("src/lext/e.c")) << "without S the start link is listed";
}

TEST_F(Listing, LinkToAncestorIsReportedNotFollowed) {
  link("..", "src/sub/up");
  ScanMap m;
  ScanCounters c;
  EXPECT_TRUE(lsFsWP("L", m, &c, "src", "", ""));
  EXPECT_EQ(c.errors, "fs loop err: from src/sub/up to " + root() + "/src\n");
  EXPECT_FALSE(m.count("src/sub/up/"));
}

TEST_F(Listing, OddNames) {
  put("src/-dash");
  put("src/sp ace");
  put("src/new\nline");
  put("src/\xff\xfe");
  ScanMap m;
  EXPECT_TRUE(lsFsWP("", m, nullptr, "src", "", ""));
  for (const char* k : {"src/-dash", "src/sp ace", "src/new\nline", "src/\xff\xfe"})
    EXPECT_TRUE(m.count(k)) << k;
}

TEST_F(Listing, LargeTreeIsListedCompletelyByTwoReaders) {
  // Enough directories for the second reader to join in.
  int files = 0;
  for (int d = 0; d < 40; ++d) {
    const std::string dir = "big/d" + std::to_string(d);
    ASSERT_TRUE(makeDirs(dir));
    for (int f = 0; f < 25; ++f, ++files) put(dir + "/f" + std::to_string(f) + ".c");
  }
  ScanMap m;
  ScanCounters c;
  EXPECT_TRUE(lsFsWP("", m, &c, "big", "*.c", ""));
  EXPECT_EQ(c.files, files);
  EXPECT_EQ(m.size(), static_cast<size_t>(files));
  EXPECT_TRUE(m.count("big/d39/f24.c"));
}

TEST_F(Listing, PathsBeyondTheSystemLimitAreLeftOutAndNamed) {
  // Directories created one inside the other through descriptors, the only
  // way to go deeper than a path can name.
  const std::string name(200, 'd');
  const std::string cwd = root();
  std::string key = "deep", firstTooLong;
  ASSERT_TRUE(makeDirs("deep"));
  put("deep/near.c");
  int fd = ::open("deep", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int level = 0; level < 24; ++level) {
    key += "/" + name;
    if (firstTooLong.empty() && cwd.size() + 1 + key.size() >= PATH_MAX) firstTooLong = key;
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  ::close(::openat(fd, "far.c", O_WRONLY | O_CREAT, 0644));
  ::close(fd);
  ASSERT_FALSE(firstTooLong.empty());

  ScanMap m;
  ScanCounters c;
  EXPECT_TRUE(lsFsWP("R", m, &c, "", "", "", FileKind::File));
  EXPECT_TRUE(m.count("deep/near.c"));
  EXPECT_EQ(c.tooLong, StrVec{firstTooLong}) << "named once, at the first component too long";
  for (const auto& [k, v] : m) EXPECT_LT(cwd.size() + 1 + k.size(), size_t{PATH_MAX}) << k;
}
