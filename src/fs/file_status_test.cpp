#include "fs/file_status.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "in_temp_dir.h"
#include "runtime/content_hash.h"

using FileStatusTest = InTempDir;

TEST_F(FileStatusTest, StatusSeesTimeSizeAndIdentity) {
  put("a", "one");
  age("a", 1000);
  const FileStatus s = fileStatus("a");
  EXPECT_TRUE(s.exists);
  EXPECT_EQ(s.mtimeNs, 1'000'000'000'000);
  EXPECT_EQ(s.size, 3);
  EXPECT_FALSE(fileStatus("missing").exists);
  EXPECT_EQ(fileStatus("missing"), FileStatus{});
  put("b", "one");
  age("b", 1000);
  ASSERT_EQ(::rename("b", "a"), 0);
  EXPECT_NE(fileStatus("a").inode, s.inode) << "a file put in another's place";
}

TEST_F(FileStatusTest, DigestOnlyForTheExpectedStatus) {
  put("a", "abc");
  const FileStatus s = fileStatus("a");
  EXPECT_EQ(fileDigest("a", s), contentHash("abc"));
  FileStatus other = s;
  other.mtimeNs += 1;
  EXPECT_EQ(fileDigest("a", other), std::nullopt) << "the file is not as expected";
  ASSERT_EQ(::mkfifo("p", 0644), 0);
  EXPECT_EQ(fileDigest("p", fileStatus("p")), std::nullopt) << "a FIFO is never read";
}

TEST_F(FileStatusTest, ReadRegularFileRefusesWhatItMustNotRead) {
  Str text, why;
  put("small", "x: y\n");
  EXPECT_TRUE(readRegularFile("small", 100, text, why));
  EXPECT_EQ(text, "x: y\n");
  EXPECT_FALSE(readRegularFile("small", 4, text, why));
  EXPECT_EQ(why, "larger than 4 bytes");
  ASSERT_EQ(::mkfifo("fifo", 0644), 0);
  EXPECT_FALSE(readRegularFile("fifo", 100, text, why)) << "returns at once, no writer needed";
  EXPECT_EQ(why, "not a regular file");
  dir("d");
  EXPECT_FALSE(readRegularFile("d", 100, text, why));
  EXPECT_FALSE(readRegularFile("missing", 100, text, why));
  EXPECT_EQ(why, "No such file or directory");
}

TEST_F(FileStatusTest, FileSystemNowStampsTheFile) {
  const std::optional<int64_t> t = fileSystemNow("stamp");
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(fileStatus("stamp").mtimeNs, *t);
  put("later", "x");
  EXPECT_GE(fileStatus("later").ctimeNs, *t) << "a file changed afterwards is not older";
}
