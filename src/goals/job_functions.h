#pragma once
#include <string_view>

#include "goals/step_functions.h"
#include "runtime/str.h"

/// Queues a compile job for every source whose object is out of date (or
/// was made by another command); the result is every object, one per line.
bool fnJobsCompile(CallArgs& args, Str& result);

/// Links the objects into the context's binary when an object, a needed
/// library or the command changed; the result is the binary's file name.
bool fnJobsLink(CallArgs& args, Str& result);

/// Compiles and links every source into a program of its own; the result is
/// every program's path, one per line.
bool fnJobsCompileLink(CallArgs& args, Str& result);

/// Waits for every job; a failure marks the build failed.
bool fnJobsWait(CallArgs& args, Str& result);

/// Runs every program of a list as a job, with the rest of the line as its arguments.
bool fnJobsRunEach(CallArgs& args, Str& result);

/// Links every object into a program of its own, with the shared objects of
/// the third argument, when one of its inputs, a needed library or the
/// command changed; the result is every program's path, one per line.
bool fnJobsLinkEach(CallArgs& args, Str& result);

/// jobsRunEach() for the programs that changed since their last run that
/// passed with these arguments (a "<program>.passed" file records it).
bool fnJobsRunChanged(CallArgs& args, Str& result);

/// Waits for the command jobs under LABEL and records the commands of those
/// that succeeded.
bool waitCommandJobs(std::string_view label);

/// Waits for every job of both runners under LABEL (a step's end,
/// jobsWait()) and records the commands of the command jobs that succeeded.
bool waitAllJobs(std::string_view label);
