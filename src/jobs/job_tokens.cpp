#include "jobs/job_tokens.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "fs/fs_change.h"
#include "log/logger.h"
#include "runtime/path_text.h"
#include "runtime/sys_error.h"

namespace {

// What a pool made here holds; make writes the same.
constexpr char kTokenByte = '+';
// A record larger than this is no record of ours.
constexpr size_t kMaxRecord = 4096;

bool isFifo(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

// A new private directory under TMP_DIR; empty when none could be made. A
// name with blanks could not stand in MAKEFLAGS, so /tmp serves then.
Str makePrivateDir(std::string_view tmpDir) {
  Str base = tmpDir.empty() || tmpDir.find_first_of(" \t\n\\") != std::string_view::npos
                 ? Str("/tmp")
                 : Str(tmpDir);
  Str templ = pathJoin(base, "kilnworks-jobs-XXXXXX");
  if (::mkdtemp(templ.data()) == nullptr) {
    logMsg(kError, "Cannot make a directory for the job tokens in '%s': %s", base.c_str(),
           errorText(errno).c_str());
    return {};
  }
  return templ;
}

}  // namespace

JobTokens::~JobTokens() {
  for (char byte : Str(held_)) giveBack(byte);
  removeOwnFiles();
}

void JobTokens::removeOwnFiles() {
  ledger_.reset();
  if (!ledgerPath_.empty()) ::unlink(ledgerPath_.c_str());
  ledgerPath_.clear();
  pool_.reset();
  // The pool's FIFO goes with the directory; a process that still has it
  // open (a job that outlived a killed run) keeps what it holds.
  if (!madeDir_.empty()) removeTree(madeDir_);
  madeDir_.clear();
  fifoPath_.clear();
}

void JobTokens::useOwn(int jobs) {
  ownFree_ = jobs > 1 ? jobs - 1 : 0;
}

bool JobTokens::createPool(int jobs, std::string_view tmpDir) {
  const Str dir = makePrivateDir(tmpDir);
  if (dir.empty()) return false;
  madeDir_ = ledgerDir_ = dir;
  fifoPath_ = pathJoin(dir, "fifo");
  if (::mkfifo(fifoPath_.c_str(), 0600) != 0) {
    logMsg(kError, "Cannot make the job token FIFO '%s': %s", fifoPath_.c_str(),
           errorText(errno).c_str());
    removeOwnFiles();
    return false;
  }
  // Read and write on one open file: a read then never sees the end of the
  // file while no one else has the FIFO open.
  pool_.reset(::open(fifoPath_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  writeFd_ = pool_.get();
  const Str tokens(static_cast<size_t>(jobs > 1 ? jobs - 1 : 0), kTokenByte);
  if (!pool_.ok() || !writeAll(writeFd_, tokens)) {
    logMsg(kError, "Cannot fill the job token FIFO '%s': %s", fifoPath_.c_str(),
           errorText(errno).c_str());
    removeOwnFiles();
    return false;
  }
  return true;
}

bool JobTokens::join(const JobServerAuth& auth, std::string_view ledgerDir, Str& why) {
  if (auth.form == JobServerAuth::Form::Fifo) {
    pool_.reset(::open(auth.path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!pool_.ok() || !isFifo(pool_.get())) {
      why = "the FIFO '" + auth.path + "' cannot be opened: " + errorText(errno);
      pool_.reset();
      return false;
    }
    writeFd_ = pool_.get();
  } else if (auth.form == JobServerAuth::Form::Pipe) {
    // A make that does not take this program for a recursive make (its rule
    // not marked with '+') closes the descriptors before starting it.
    if (::fcntl(auth.readFd, F_GETFD) == -1 || ::fcntl(auth.writeFd, F_GETFD) == -1 ||
        !isFifo(auth.readFd) || !isFifo(auth.writeFd)) {
      why = "its descriptors " + std::to_string(auth.readFd) + "," + std::to_string(auth.writeFd) +
            " are not open here";
      return false;
    }
    // The shared read end is in blocking mode, and must stay so for make.
    // A file of our own on the same pipe can be non-blocking, so that a
    // token another process took first never blocks this one.
    const Str self = "/proc/self/fd/" + std::to_string(auth.readFd);
    pool_.reset(::open(self.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!pool_.ok()) {
      why = "its read end cannot be opened again through '" + self + "': " + errorText(errno);
      return false;
    }
    writeFd_ = auth.writeFd;
  } else {
    why = "its form is not known here";
    return false;
  }
  if (!ledgerDir.empty()) {
    ledgerDir_ = Str(ledgerDir);
    ledgerPath_ = pathJoin(ledgerDir_, std::to_string(::getpid()));
  }
  return true;
}

bool JobTokens::makeLedgerDir(std::string_view tmpDir) {
  const Str dir = makePrivateDir(tmpDir);
  if (dir.empty()) return false;
  madeDir_ = ledgerDir_ = dir;
  return true;
}

bool JobTokens::tryAcquire(JobToken& t) {
  if (t.kind != JobToken::Kind::None) return true;
  if (implicitFree_) {
    implicitFree_ = false;
    t.kind = JobToken::Kind::Implicit;
    return true;
  }
  if (!pool_.ok()) {
    if (ownFree_ < 1) return false;
    --ownFree_;
    t.kind = JobToken::Kind::Own;
    return true;
  }
  char byte = 0;
  ssize_t got;
  do {
    got = ::read(pool_.get(), &byte, 1);
  } while (got < 0 && errno == EINTR);
  if (got != 1) return false;
  held_.push_back(byte);
  recordHeld();
  t.kind = JobToken::Kind::Byte;
  t.byte = byte;
  return true;
}

void JobTokens::release(JobToken& t) {
  switch (t.kind) {
    case JobToken::Kind::Implicit:
      implicitFree_ = true;
      break;
    case JobToken::Kind::Own:
      ++ownFree_;
      break;
    case JobToken::Kind::Byte: {
      // The record shrinks first: a death between the two steps then loses
      // a token, which only slows the build; the other order could let a
      // parent give back a token that is already back, one job too many.
      const size_t at = held_.find(t.byte);
      if (at != Str::npos) held_.erase(at, 1);
      recordHeld();
      giveBack(t.byte);
      break;
    }
    default:
      break;
  }
  t = JobToken{};
}

void JobTokens::giveBack(char byte) {
  if (writeFd_ < 0) return;
  ssize_t put;
  do {
    put = ::write(writeFd_, &byte, 1);
  } while (put < 0 && errno == EINTR);
  if (put != 1)
    logMsg(kError, "Cannot give a job token back to the jobserver: %s", errorText(errno).c_str());
}

// The bytes held, as this process's record; its parent reads it should this
// process end without giving them back.
void JobTokens::recordHeld() {
  if (ledgerPath_.empty()) return;
  if (!ledger_.ok()) {
    ledger_.reset(
        ::open(ledgerPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!ledger_.ok()) {
      logMsg(kWarning, "Cannot record the job tokens held in '%s': %s", ledgerPath_.c_str(),
             errorText(errno).c_str());
      ledgerPath_.clear();
      return;
    }
  }
  const bool written =
      ::pwrite(ledger_.get(), held_.data(), held_.size(), 0) == static_cast<ssize_t>(held_.size());
  if (!written || ::ftruncate(ledger_.get(), static_cast<off_t>(held_.size())) != 0)
    logMsg(kWarning, "Cannot record the job tokens held in '%s': %s", ledgerPath_.c_str(),
           errorText(errno).c_str());
}

int JobTokens::giveBackFor(pid_t pid) {
  if (ledgerDir_.empty() || pid <= 0) return 0;
  const Str path = pathJoin(ledgerDir_, std::to_string(pid));
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.ok()) return 0;
  char bytes[kMaxRecord];
  const ssize_t n = ::read(fd.get(), bytes, sizeof bytes);
  ::unlink(path.c_str());
  int given = 0;
  for (ssize_t i = 0; i < n; ++i, ++given) giveBack(bytes[i]);
  return given;
}
