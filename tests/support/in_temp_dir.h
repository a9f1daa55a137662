#pragma once
// A test fixture that works inside a fresh temporary directory and goes back
// to where it was afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fresh_state.h"
#include "runtime/text_file.h"

class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(::getcwd(back_, sizeof back_), nullptr);
    ASSERT_EQ(::chdir(tmp_.path().c_str()), 0);
  }
  void TearDown() override { EXPECT_EQ(::chdir(back_), 0); }

  /// Creates FILE (relative to the temporary directory) with TEXT; parents must exist.
  void put(const std::string& file, const std::string& text = "x") {
    ASSERT_TRUE(writeTextFile(file, text)) << file;
  }
  void dir(const std::string& d) { ASSERT_EQ(::mkdir(d.c_str(), 0755), 0) << d; }
  void link(const std::string& target, const std::string& l) {
    ASSERT_EQ(::symlink(target.c_str(), l.c_str()), 0) << l;
  }
  /// Sets both times of PATH to SECONDS since the epoch.
  void age(const std::string& path, long seconds) {
    const timespec ts[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << path;
  }
  const std::string& root() const { return tmp_.path(); }
  /// The working directory before the test entered its temporary one.
  std::string origin() const { return back_; }

 private:
  FreshState fresh_;
  TempDir tmp_;
  char back_[4096];
};
