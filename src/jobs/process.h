#pragma once
#include <cstdint>
#include <string_view>

#include "jobs/job_record.h"
#include "jobs/stopped_scan.h"
#include "runtime/str.h"

/// Which standard streams of a child are pipes to the parent.
struct PipeRequest {
  bool in = false, out = false, err = false;
  bool errToOut = false;  ///< the child's standard error goes where its output goes
};

/// The parent's ends of the pipes of a started child (-1 when not requested).
struct PipeEnds {
  int in = -1, out = -1, err = -1;
};

/// Starts COMMAND through the shell as the leader of a new process group and
/// registers it; REC gets its pid. Its standard output and error go to
/// REC.outputFd when that is set. False when it cannot be started.
bool startProcess(JobRecord& rec, std::string_view command);

/// startProcess with the requested standard streams connected by pipes.
bool startProcessPiped(JobRecord& rec, std::string_view command, const PipeRequest& want,
                       PipeEnds& ends);

/// Without blocking: true when the child has ended (exit code in REC). A
/// child that stopped is ended (a failed job).
bool checkProcess(JobRecord& rec);

/// Blocks until the child has ended; true when it has. A process of the
/// child's group that stays stopped ends the group (COMMAND names the job
/// in that message when REC has no name).
bool waitProcess(JobRecord& rec, std::string_view command = {});

/// A descriptor that becomes readable once the child PID has ended (a pid
/// descriptor); -1 where the kernel has none. The child must not have been
/// reaped yet.
int openPidFd(pid_t pid);

/// Runs COMMAND through the shell in its own process group and waits: its
/// exit code, the signal number when it was killed, 127 when it could not
/// start. JOB, when given, names the job in messages and learns whether the
/// command left a process running; SIGNAL, when given, gets the signal that
/// ended it (0 when it exited).
int runShell(std::string_view command, JobRecord* job = nullptr, int* signal = nullptr);

/// Whether a process may still run in GROUP, the group of a child that has
/// ended: true when one does, or when children share this process's group
/// and it cannot be told; false for no group (0).
bool processesRemain(pid_t group);

/// How messages name REC's job: "job 'Compile' for 'obj/a.c.o'", or the
/// start of COMMAND when it has no name.
Str describeJob(const JobRecord& rec, std::string_view command);

/// Reports that P, a process of REC's job, stays stopped, and ends P's
/// whole process group.
void endStoppedGroup(const JobRecord& rec, std::string_view command, const StoppedProcess& p);

/// False in a runner child, whose shells share its process group (which
/// its parent watches); true where each child leads a group of its own.
bool ownProcessGroups();

/// The registry of running children that an interrupt ends.
bool registerChild(pid_t pid);
bool unregisterChild(pid_t pid);
/// Number of registered children.
int registeredChildren();

/// How long an interrupt waits for the children to end after SIGTERM before
/// it kills what is left of their process groups, when nothing else is set.
inline constexpr int64_t kDefaultInterruptGraceNs = 100'000'000;

/// Sets that wait; QUIET leaves out the "SIG" line (runner children, whose
/// parent reports the interrupt).
void setInterruptGrace(int64_t graceNs, bool quiet);

/// For a runner child: its shells stay in its own process group, and an
/// interrupt ends that whole group (the runner child too) after the grace,
/// quietly. Its parent, which gave it a group of its own, sees it killed.
void setRunnerChildMode();

/// True once SIGINT or SIGTERM arrived while children ran; no new process
/// starts from then on.
bool interrupted();
/// The signal of that first interrupt, 0 when there was none.
int interruptSignal();
