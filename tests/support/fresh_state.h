#pragma once
// Test helpers shared by the unit tests: a fresh process state per test and a
// capture of what the logger writes to standard error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/app_state.h"
#include "log/logger.h"

/// Installs a fresh AppState for the lifetime of the object.
class FreshState {
 public:
  FreshState() : previous_(installAppState(&state_)) {}
  ~FreshState() { installAppState(previous_); }
  AppState& state() { return state_; }

 private:
  AppState state_;
  AppState* previous_;
};

/// Redirects file descriptor FD (standard error by default) into a temporary
/// file until text() is called or the object ends.
class FdCapture {
 public:
  explicit FdCapture(int fd = STDERR_FILENO) : fd_(fd) {
    std::fflush(nullptr);
    file_ = std::tmpfile();
    saved_ = ::dup(fd_);
    ::dup2(::fileno(file_), fd_);
  }
  ~FdCapture() { restore(); }

  /// Everything written so far; stops the capture.
  std::string text() {
    restore();
    std::string out;
    std::rewind(file_);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
    return out;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(nullptr);
    ::dup2(saved_, fd_);
    ::close(saved_);
    saved_ = -1;
  }
  int fd_;
  int saved_ = -1;
  std::FILE* file_ = nullptr;
};

/// A temporary directory removed (with its contents) at the end of the test.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/kw-test-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};
