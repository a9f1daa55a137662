#pragma once
#include <sys/types.h>

#include <string_view>

#include "runtime/unique_fd.h"

/// An advisory write lock on a whole file (a POSIX record lock), held until
/// the object ends. Child processes never hold it: such locks are not
/// inherited, and the descriptor is closed on exec.
class FileLock {
 public:
  enum class Outcome { kTaken, kBusy, kFailed };

  /// Opens PATH (creating it) and takes the lock without waiting. After
  /// kBusy, HOLDER is the pid of the process that has it (0 when not known);
  /// after kFailed, errno tells why.
  Outcome tryTake(std::string_view path, pid_t& holder);

  /// After kBusy: waits until the lock is free and takes it. A signal whose
  /// handler returns ends the wait (false) when GIVE_UP says so; one that
  /// ends the process ends it anyway.
  bool wait(bool (*giveUp)() = nullptr);

  bool held() const { return held_; }

 private:
  UniqueFd fd_;
  bool held_ = false;
};
