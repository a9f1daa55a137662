#include "jobs/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "jobs/simple_command.h"
#include "jobs/stopped_scan.h"
#include "log/logger.h"
#include "log/progress.h"
#include "runtime/sys_error.h"
#include "runtime/unique_fd.h"

namespace {

constexpr int kMaxChildren = 1000;
// How often the interrupt handler looks whether the children have ended.
constexpr long kInterruptPollNs = 2'000'000;

// The registry lives outside the run state: the interrupt handler reads it,
// so it is a fixed array of atomics the handler can walk without a lock.
// Writers serialise on the mutex.
std::atomic<pid_t> gChildren[kMaxChildren];
std::recursive_mutex gRegistryMutex;
struct sigaction gSavedInt, gSavedTerm;
std::atomic<bool> gHandlersInstalled{false};
// Written once at start-up, read by the handler.
std::atomic<int64_t> gGraceNs{kDefaultInterruptGraceNs};
std::atomic<bool> gQuiet{false};
// A runner child keeps its shells in its own process group (see
// setRunnerChildMode); everyone else gives each child a group of its own.
std::atomic<bool> gOwnGroups{true};
// The signal of the first interrupt; 0 while there was none.
std::atomic<int> gInterruptSignal{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<int64_t>::is_always_lock_free,
              "the interrupt handler needs lock-free atomics");

// Formats V in decimal into OUT; async-signal-safe.
char* putDecimal(char* out, long long v) {
  char digits[24];
  int n = 0;
  unsigned long long u =
      v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  do {
    digits[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (v < 0) *out++ = '-';
  while (n > 0) *out++ = digits[--n];
  return out;
}

char* putText(char* out, const char* text) {
  while (*text != '\0') *out++ = *text++;
  return out;
}

char* putPointer(char* out, const void* p) {
  if (p == nullptr) return putText(out, "(nil)");
  out = putText(out, "0x");
  auto v = reinterpret_cast<uintptr_t>(p);
  char digits[2 * sizeof v];
  int n = 0;
  while (v != 0) {
    digits[n++] = "0123456789abcdef"[v & 0xf];
    v >>= 4;
  }
  while (n > 0) *out++ = digits[--n];
  return out;
}

// The children registered when an interrupt began. A worker thread may reap
// and unregister its child meanwhile; the process group can still hold what
// that child started, so the handler works on this copy.
pid_t gSnapshot[kMaxChildren];
int gSnapshotCount = 0;

void snapshotChildren() {
  gSnapshotCount = 0;
  for (auto& slot : gChildren) {
    const pid_t pid = slot.load();
    if (pid > 0) gSnapshot[gSnapshotCount++] = pid;
  }
}

void signalChildren(int sig) {
  for (int i = 0; i < gSnapshotCount; ++i) {
    const pid_t pid = gSnapshot[i];
    // Each child leads its own group: ending the group ends its children too.
    if (::kill(-pid, sig) != 0) ::kill(pid, sig);
  }
}

int64_t monoNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Until every registered child has ended (left unreaped, so that the waits
// still see how it ended) or the grace time is over. A child instance of this
// program uses its own, shorter grace to end what it started, so waiting for
// it here is what lets its grandchildren be ended too.
void awaitChildren(int64_t graceNs) {
  const int64_t deadline = monoNs() + graceNs;
  for (;;) {
    bool running = false;
    for (int i = 0; i < gSnapshotCount; ++i) {
      const pid_t pid = gSnapshot[i];
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == 0)
        running = true;
    }
    if (!running || monoNs() >= deadline) return;
    const timespec pause{0, kInterruptPollNs};
    ::nanosleep(&pause, nullptr);
  }
}

void restoreHandlers() {
  if (!gHandlersInstalled.exchange(false)) return;
  ::sigaction(SIGINT, &gSavedInt, nullptr);
  ::sigaction(SIGTERM, &gSavedTerm, nullptr);
}

// Only async-signal-safe calls from here to the end of the handler.
void onInterrupt(int sig) {
  const int savedErrno = errno;
  int none = 0;
  gInterruptSignal.compare_exchange_strong(none, sig);
  const struct sigaction& saved = sig == SIGINT ? gSavedInt : gSavedTerm;
  const void* previous = reinterpret_cast<const void*>(saved.sa_handler);
  if (!gQuiet.load()) {
    char line[80];
    char* p = line;
    p = putText(p, "\nSIG ");
    p = putDecimal(p, sig);
    p = putText(p, " pid ");
    p = putDecimal(p, ::getpid());
    p = putText(p, " psh ");
    p = putPointer(p, previous);
    p = putText(p, "\n\n");
    [[maybe_unused]] const ssize_t written =
        ::write(STDERR_FILENO, line, static_cast<size_t>(p - line));
  }

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(sig, &ignore, nullptr);
  snapshotChildren();
  signalChildren(SIGTERM);
  awaitChildren(gGraceNs.load());
  // A runner child and everything its jobs started share one group: ending
  // the group ends them all, whatever they did with SIGTERM, and the parent
  // learns of the interrupt from the runner child's end.
  if (!gOwnGroups.load()) ::kill(0, SIGKILL);
  // Also the groups whose leader has ended: a grandchild that ignored
  // SIGTERM may still be in one.
  signalChildren(SIGKILL);
  // They are gone; their waits still reap them and see them killed.
  for (auto& slot : gChildren) slot = 0;
  const struct sigaction previousAction = saved;
  restoreHandlers();
  if (!(previousAction.sa_flags & SA_SIGINFO) && previousAction.sa_handler != SIG_DFL &&
      previousAction.sa_handler != SIG_IGN && previousAction.sa_handler != SIG_ERR &&
      previousAction.sa_handler != onInterrupt)
    previousAction.sa_handler(sig);
  errno = savedErrno;
}

void installHandlers() {
  struct sigaction act {};
  act.sa_handler = onInterrupt;
  // Both signals wait while the handler runs, so its line is printed once.
  ::sigemptyset(&act.sa_mask);
  ::sigaddset(&act.sa_mask, SIGINT);
  ::sigaddset(&act.sa_mask, SIGTERM);
  ::sigaction(SIGINT, &act, &gSavedInt);
  ::sigaction(SIGTERM, &act, &gSavedTerm);
  gHandlersInstalled = true;
}

int normalised(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return WTERMSIG(status);
  return 2;
}

// The program of COMMAND and its arguments: the words themselves when the
// shell would only split them (no shell in between: one process less per
// job, and the job's process is the program), else "/bin/sh -c COMMAND".
struct SpawnArgs {
  StrVec words;
  bool direct = false;
  const char* program() const { return direct ? words.front().c_str() : "/bin/sh"; }
  std::vector<char*> argv() {
    std::vector<char*> out;
    for (Str& w : words) out.push_back(w.data());
    out.push_back(nullptr);
    return out;
  }
};

SpawnArgs spawnArgs(std::string_view command) {
  SpawnArgs a;
  a.direct = simpleCommandWords(command, a.words);
  if (!a.direct) a.words = {"sh", "-c", Str(command)};
  return a;
}

// Starts the child: in a group of its own (OWN_GROUP), with the default
// action for the signals this program handles and none blocked, its standard
// streams on the pipes FDS asks for, and standard input on /dev/null
// otherwise: children run in the background, so one that read the terminal
// would be stopped and wait forever. Returns 0, or why it could not start
// (exec's own error, which posix_spawn reports). OUTPUT_FD, when not -1,
// takes the standard output and error that no pipe takes.
int spawnChild(pid_t& pid, SpawnArgs& args, const int fds[3][2], const PipeRequest& want,
               bool ownGroup, int outputFd) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attr);
  if (want.in)
    ::posix_spawn_file_actions_adddup2(&actions, fds[0][0], STDIN_FILENO);
  else
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (want.out)
    ::posix_spawn_file_actions_adddup2(&actions, fds[1][1], STDOUT_FILENO);
  else if (outputFd >= 0)
    ::posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
  if (fds[2][1] >= 0)
    ::posix_spawn_file_actions_adddup2(&actions, fds[2][1], STDERR_FILENO);
  else if (outputFd >= 0 && !want.errToOut)
    ::posix_spawn_file_actions_adddup2(&actions, outputFd, STDERR_FILENO);
  if (want.errToOut) ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  sigset_t none, dfl;
  ::sigemptyset(&none);
  ::sigemptyset(&dfl);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM}) ::sigaddset(&dfl, sig);
  ::posix_spawnattr_setsigmask(&attr, &none);
  ::posix_spawnattr_setsigdefault(&attr, &dfl);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (ownGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    ::posix_spawnattr_setpgroup(&attr, 0);
  }
  ::posix_spawnattr_setflags(&attr, flags);
  std::vector<char*> argv = args.argv();
  const int rc = args.direct
                     ? ::posix_spawnp(&pid, args.program(), &actions, &attr, argv.data(), environ)
                     : ::posix_spawn(&pid, args.program(), &actions, &attr, argv.data(), environ);
  ::posix_spawnattr_destroy(&attr);
  ::posix_spawn_file_actions_destroy(&actions);
  return rc;
}

void reap(pid_t pid) {
  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

bool finishStart(JobRecord& rec, pid_t pid, std::string_view command) {
  // Also set from the parent, so the group exists before anyone signals it.
  if (gOwnGroups.load()) ::setpgid(pid, pid);
  rec.pid = pid;
  rec.started = true;
  if (registerChild(pid)) return true;
  // No room to track it means no way to end it on an interrupt: stop it now.
  ::kill(-pid, SIGKILL);
  reap(pid);
  rec.started = false;
  rec.pid = 0;
  logMsg(kError, "Cannot start %s: %i child processes run already",
         describeJob(rec, command).c_str(), registeredChildren());
  return false;
}

}  // namespace

int openPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  // Close-on-exec by the kernel's own rule for pid descriptors.
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

bool registerChild(pid_t pid) {
  std::lock_guard lock(gRegistryMutex);
  if (pid <= 0) return false;
  std::atomic<pid_t>* free = nullptr;
  for (auto& slot : gChildren) {
    const pid_t p = slot.load();
    if (p == pid) return false;
    if (p == 0 && free == nullptr) free = &slot;
  }
  if (free == nullptr) return false;
  *free = pid;
  if (!gHandlersInstalled) installHandlers();
  return true;
}

bool unregisterChild(pid_t pid) {
  std::lock_guard lock(gRegistryMutex);
  bool found = false;
  for (auto& slot : gChildren) {
    if (pid > 0 && slot.load() == pid) {
      slot = 0;
      found = true;
    }
  }
  if (registeredChildren() == 0) restoreHandlers();
  return found;
}

int registeredChildren() {
  int n = 0;
  for (const auto& slot : gChildren) n += slot.load() != 0;
  return n;
}

bool startProcess(JobRecord& rec, std::string_view command) {
  PipeEnds ends;
  return startProcessPiped(rec, command, PipeRequest{}, ends);
}

bool startProcessPiped(JobRecord& rec, std::string_view command, const PipeRequest& want,
                       PipeEnds& ends) {
  rec.started = rec.finished = false;
  rec.exitCode = 2;
  rec.signal = 0;
  rec.pid = 0;
  ends = PipeEnds{};
  // After an interrupt nothing new starts: the user asked the run to stop.
  if (interrupted()) return false;
  if (command.find('\0') != std::string_view::npos) {
    logMsg(kError, "Cannot start %s: its command holds a NUL byte",
           describeJob(rec, command).c_str());
    return false;
  }
  if (command.size() >= static_cast<size_t>(INT_MAX)) {
    logMsg(kError, "Cannot start %s: its command of %zu bytes is too long",
           describeJob(rec, command).c_str(), command.size());
    return false;
  }
  SpawnArgs args = spawnArgs(command);
  // Pipes 0-2 are the requested standard streams.
  int fds[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
  const bool wanted[3] = {want.in, want.out, want.err && !want.errToOut};
  for (int i = 0; i < 3; ++i) {
    if (wanted[i] && ::pipe2(fds[i], O_CLOEXEC) != 0) {
      const int error = errno;
      for (auto& f : fds)
        for (int fd : f)
          if (fd >= 0) ::close(fd);
      logMsg(kError, "Cannot start %s: pipe: %s", describeJob(rec, command).c_str(),
             errorText(error).c_str());
      return false;
    }
  }
  // An interrupt between the start and the registration must neither end
  // this process by the default action (leaving the child behind) nor run
  // our handler in the child: the handler is in place before the start, and
  // the signals wait in this thread until the child is registered. The child
  // gets the default actions and no blocked signals.
  sigset_t interrupts, previousMask;
  ::sigemptyset(&interrupts);
  ::sigaddset(&interrupts, SIGINT);
  ::sigaddset(&interrupts, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &interrupts, &previousMask);
  {
    std::lock_guard lock(gRegistryMutex);
    if (!gHandlersInstalled) installHandlers();
  }
  pid_t pid = 0;
  int spawnError = spawnChild(pid, args, fds, want, gOwnGroups.load(), rec.outputFd);
  // A program without a #! line is a script the shell would have run.
  if (spawnError == ENOEXEC && args.direct) {
    args = SpawnArgs{{"sh", "-c", Str(command)}, false};
    spawnError = spawnChild(pid, args, fds, want, gOwnGroups.load(), rec.outputFd);
  }
  // The parent keeps its ends: the write end of stdin, the read ends of the others.
  if (wanted[0]) ::close(fds[0][0]);
  if (wanted[1]) ::close(fds[1][1]);
  if (wanted[2]) ::close(fds[2][1]);
  ends.in = fds[0][1];
  ends.out = fds[1][0];
  ends.err = fds[2][0];
  const bool started = spawnError == 0 && finishStart(rec, pid, command);
  {
    std::lock_guard lock(gRegistryMutex);
    if (registeredChildren() == 0) restoreHandlers();
  }
  ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  const bool searched = args.direct && args.words.front().find('/') == Str::npos;
  if (spawnError == ENOENT && searched)
    logMsg(kError, "Cannot start %s: '%s' not found in PATH", describeJob(rec, command).c_str(),
           args.program());
  else if (spawnError != 0)
    logMsg(kError, "Cannot start %s: %s: %s (a command of %zu bytes)",
           describeJob(rec, command).c_str(), args.program(), errorText(spawnError).c_str(),
           command.size());
  if (!started) {
    for (int* fd : {&ends.in, &ends.out, &ends.err})
      if (*fd >= 0) ::close(*fd), *fd = -1;
    return false;
  }
  return true;
}

Str describeJob(const JobRecord& rec, std::string_view command) {
  if (!rec.name.empty()) {
    Str text = "job '" + rec.name + "'";
    if (!rec.output.empty()) text += " for '" + rec.output + "'";
    return text;
  }
  // A command may be megabytes long; its start is enough to know it by.
  constexpr size_t kShown = 120;
  std::string_view head = command.substr(0, command.find_first_of(std::string_view("\n\0", 2)));
  const bool cut = head.size() > kShown || head.size() < command.size();
  head = head.substr(0, kShown);
  return "command '" + Str(head) + (cut ? "...'" : "'");
}

void endStoppedGroup(const JobRecord& rec, std::string_view command, const StoppedProcess& p) {
  logMsg(kError,
         "Ending %s (pid %lli): its process %lli (%s) was stopped, and nothing would "
         "continue it",
         describeJob(rec, command).c_str(), static_cast<long long>(rec.pid),
         static_cast<long long>(p.pid), p.name.c_str());
  if (::kill(-p.group, SIGKILL) != 0) ::kill(p.pid, SIGKILL);
}

namespace {

// A stopped child would never end by itself: it is reported and ended, and
// its exit (by SIGKILL) makes it a failed job.
void endStopped(const JobRecord& rec, std::string_view command, int status) {
  logMsg(kError, "Ending %s (pid %lli): it was stopped by signal %i, and nothing would continue it",
         describeJob(rec, command).c_str(), static_cast<long long>(rec.pid), WSTOPSIG(status));
  if (::kill(-rec.pid, SIGKILL) != 0) ::kill(rec.pid, SIGKILL);
}

void finish(JobRecord& rec, int status) {
  rec.finished = true;
  rec.exitCode = normalised(status);
  rec.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  unregisterChild(rec.pid);
}

// Sleeps until the child behind PID_FD ends or WAIT_NS have passed; without
// a pid descriptor (an old kernel) in short steps.
void sleepUntilEnded(const UniqueFd& pidFd, int64_t waitNs) {
  constexpr int64_t kStepNs = 10'000'000;
  if (!pidFd.ok()) {
    const int64_t ns = waitNs < kStepNs ? waitNs : kStepNs;
    const timespec pause{0, static_cast<long>(ns)};
    ::nanosleep(&pause, nullptr);
    return;
  }
  pollfd p{pidFd.get(), POLLIN, 0};
  ::poll(&p, 1, static_cast<int>(waitNs / 1'000'000) + 1);
}

// A runner child's shells live in its own group, which its parent watches
// for stopped processes and ends whole: here a plain blocking wait.
bool waitBlocking(JobRecord& rec) {
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(rec.pid, &status, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r != rec.pid) return false;
    finish(rec, status);
    return true;
  }
}

}  // namespace

bool checkProcess(JobRecord& rec) {
  if (rec.pid <= 0 || rec.finished) return rec.finished;
  int status = 0;
  const pid_t r = ::waitpid(rec.pid, &status, WNOHANG | WUNTRACED | WCONTINUED);
  if (r <= 0) return false;
  if (WIFSTOPPED(status)) endStopped(rec, rec.command, status);
  if (WIFSTOPPED(status) || WIFCONTINUED(status)) return false;  // still alive
  finish(rec, status);
  return true;
}

bool waitProcess(JobRecord& rec, std::string_view command) {
  if (rec.pid <= 0 || rec.finished) return rec.finished;
  if (!gOwnGroups.load()) return waitBlocking(rec);
  // The child leads its group; what it starts stays in the group. A process
  // of the group that stops (a test raising SIGSTOP, a tool reading the
  // terminal) would block this wait forever, so the group is looked at
  // while the child runs.
  const UniqueFd pidFd(openPidFd(rec.pid));
  StopWatch watch;
  watch.restart(monoNs());
  const std::vector<pid_t> group{rec.pid};
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(rec.pid, &status, WNOHANG | WUNTRACED);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == rec.pid && WIFSTOPPED(status)) {
      endStopped(rec, command, status);
      continue;
    }
    if (r == rec.pid) {
      finish(rec, status);
      return true;
    }
    const std::vector<StoppedProcess> stopped = watch.check(group, monoNs());
    if (!stopped.empty()) endStoppedGroup(rec, command, stopped.front());
    sleepUntilEnded(pidFd, watch.untilDue(monoNs()));
  }
}

void setRunnerChildMode() {
  gOwnGroups = false;
  gQuiet = true;
}

void setInterruptGrace(int64_t graceNs, bool quiet) {
  gGraceNs = graceNs;
  gQuiet = quiet;
}

int interruptSignal() {
  return gInterruptSignal.load();
}

bool interrupted() {
  return gInterruptSignal.load() != 0;
}

int runShell(std::string_view command, JobRecord* job, int* signal) {
  std::fflush(stdout);  // what we printed comes before what the command prints
  JobRecord rec;
  if (job != nullptr) {
    rec.name = job->name;
    rec.output = job->output;
    rec.outputFd = job->outputFd;
  }
  // Output straight to the terminal goes below the status line, not onto it.
  if (rec.outputFd < 0) clearProgressLine();
  if (!startProcess(rec, command)) return 127;
  waitProcess(rec, command);
  if (signal != nullptr) *signal = rec.signal;
  if (job != nullptr && processesRemain(rec.pid)) job->leftProcesses = true;
  return rec.exitCode;
}

bool processesRemain(pid_t group) {
  if (group <= 0) return false;
  if (!gOwnGroups.load()) return true;
  // Signal 0 only asks: EPERM means a process is there, owned by another user.
  return ::kill(-group, 0) == 0 || errno == EPERM;
}

bool ownProcessGroups() {
  return gOwnGroups.load();
}
