#pragma once
#include <cstdint>
#include <vector>

#include "jobs/job_record.h"
#include "project/project_state.h"
#include "runtime/str.h"

/// The build trace a top-level run writes into its build directory on request.
inline constexpr const char* kTraceFileName = "kilnworks_trace.json";
/// The trace events of a project's last traced run and of those below it.
inline constexpr const char* kTraceEventsName = "TXT_TRACE_EVENTS";

/// What one run of a project did, for its trace: the run from START_NS to
/// END_NS in process PID, and its finished jobs.
struct TraceRun {
  Str project;
  int64_t pid = 0;
  int64_t startNs = 0, endNs = 0;
  std::vector<JobRecord> jobs;
  StrSet subProjects;  ///< job names that are sub-project builds
};

/// The Chrome trace events of RUN, one JSON object per line, each beginning
/// with its time stamp ({"ts":...): the run itself on thread 0, then each
/// job on the first thread free at its start.
StrVec traceEvents(const TraceRun& run);

/// The trace file's text: the events in a "traceEvents" array.
Str traceFileText(const StrVec& events);

/// Starts keeping the start and end of every job of both runners.
void startBuildTrace();

/// Writes this run's events (the run from START_NS, its jobs) with those
/// of PROJECT's sub-projects' runs since then into its build directory; at
/// the top level, the trace file too.
bool writeBuildTrace(const ProjectState& project, bool top, int64_t startNs);
