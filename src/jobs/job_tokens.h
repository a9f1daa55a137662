#pragma once
#include <sys/types.h>

#include <string_view>

#include "jobs/make_flags.h"
#include "runtime/str.h"
#include "runtime/unique_fd.h"

/// One job's share of the budget.
struct JobToken {
  enum class Kind : char {
    None,      ///< holds nothing
    Implicit,  ///< the one slot every process of a tree holds by being started
    Own,       ///< one of the process's own budget, when it shares no pool
    Byte,      ///< a token read from the jobserver, given back as read
    Free,      ///< a job that needs none (it runs on a launcher's hosts)
  };
  Kind kind = Kind::None;
  char byte = 0;
};

/// The job budget of one process, in the GNU make jobserver protocol: the
/// implicit slot, plus tokens from a pool that the whole tree (and a make
/// that started it) shares; or, without a pool, a count of its own. Used by
/// the main thread only.
class JobTokens {
 public:
  JobTokens() = default;
  JobTokens(const JobTokens&) = delete;
  JobTokens& operator=(const JobTokens&) = delete;
  /// Gives back what is held; the process that made the pool removes it.
  ~JobTokens();

  /// A budget of JOBS (at least one) of this process's own.
  void useOwn(int jobs);
  /// Makes a pool for JOBS slots: a FIFO in a new private directory under
  /// TMP_DIR holding JOBS - 1 tokens (this process holds the implicit one).
  bool createPool(int jobs, std::string_view tmpDir);
  /// Joins the jobserver AUTH names. LEDGER_DIR, when given, is where this
  /// process records the tokens it holds, for its parent to give back should
  /// it die holding them. False, with the reason in WHY, when it cannot.
  bool join(const JobServerAuth& auth, std::string_view ledgerDir, Str& why);
  /// For a process that joined a pool at the top of a tree: a new private
  /// directory under TMP_DIR for the records of the processes below it.
  bool makeLedgerDir(std::string_view tmpDir);

  /// True when the budget is a pool shared with other processes.
  bool shared() const { return pool_.ok(); }
  /// The FIFO of a pool made here; empty otherwise.
  const Str& fifoPath() const { return fifoPath_; }
  /// Where the processes below this one record the tokens they hold.
  const Str& ledgerDir() const { return ledgerDir_; }

  /// Takes a share for one job without blocking; false when none is free.
  bool tryAcquire(JobToken& t);
  /// Gives T's share back (nothing for a token that holds none).
  void release(JobToken& t);
  /// Readable when a token may have come back to the pool; -1 without one.
  int waitFd() const { return pool_.get(); }
  /// Tokens read from the pool and not yet given back.
  int heldTokens() const { return static_cast<int>(held_.size()); }

  /// Gives back to the pool the tokens that the ended process PID recorded as
  /// held, and removes its record. Returns how many.
  int giveBackFor(pid_t pid);

 private:
  void recordHeld();
  void giveBack(char byte);
  void removeOwnFiles();

  bool implicitFree_ = true;
  int ownFree_ = 0;
  UniqueFd pool_;     ///< reads tokens (non-blocking, our own open file)
  int writeFd_ = -1;  ///< gives them back: pool_ itself, or make's descriptor
  Str held_;          ///< the bytes read and not yet given back
  Str fifoPath_;      ///< a FIFO made here
  Str madeDir_;       ///< a directory made here, removed at the end
  Str ledgerDir_;     ///< where the processes below record their tokens
  Str ledgerPath_;    ///< this process's own record
  UniqueFd ledger_;
};
