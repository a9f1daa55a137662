#include "goals/build_trace.h"

#include <unistd.h>

#include <algorithm>

#include "config/config_state.h"
#include "goals/goals_state.h"
#include "jobs/job_waits.h"
#include "log/logger.h"
#include "project/project_state.h"
#include "project/save_vars.h"
#include "project/state_file.h"
#include "project/work_dirs.h"
#include "runtime/clock.h"
#include "runtime/json_text.h"
#include "runtime/list.h"
#include "runtime/number.h"
#include "runtime/path_text.h"

namespace {

constexpr std::string_view kTsStart = "{\"ts\":";

Str micros(int64_t ns) {
  return std::to_string(ns / 1000);
}

// One complete ("X") event: its begin and its length.
Str completeEvent(int64_t startNs, int64_t endNs, int64_t pid, size_t tid, const Str& name,
                  std::string_view category, const Str& args) {
  return Str(kTsStart) + micros(startNs) + ",\"dur\":" + micros(std::max(endNs - startNs, {0})) +
         ",\"ph\":\"X\",\"pid\":" + std::to_string(pid) + ",\"tid\":" + std::to_string(tid) +
         ",\"name\":" + jsonString(name) + ",\"cat\":" + jsonString(category) + ",\"args\":{" +
         args + "}}";
}

// The time stamp an event line begins with, in microseconds; -1 for a line
// that is no event.
int64_t eventMicros(std::string_view line) {
  if (!line.starts_with(kTsStart)) return -1;
  const std::string_view rest = line.substr(kTsStart.size());
  return parseInteger(rest.substr(0, rest.find(','))).value_or(-1);
}

}  // namespace

StrVec traceEvents(const TraceRun& run) {
  StrVec events;
  // The process row is named after the project; its time stamp sorts it first.
  events.push_back(Str(kTsStart) + micros(run.startNs) + ",\"ph\":\"M\",\"pid\":" +
                   std::to_string(run.pid) + ",\"tid\":0,\"name\":\"process_name\",\"args\":{" +
                   "\"name\":" + jsonString(run.project) + "}}");
  events.push_back(completeEvent(run.startNs, run.endNs, run.pid, 0, run.project, "project", ""));
  std::vector<const JobRecord*> jobs;
  for (const JobRecord& rec : run.jobs)
    if (rec.startNs > 0) jobs.push_back(&rec);
  std::stable_sort(jobs.begin(), jobs.end(),
                   [](const JobRecord* a, const JobRecord* b) { return a->startNs < b->startNs; });
  // Each job on the first thread free when it starts, so that the jobs
  // that ran at once lie side by side as they did in the slots.
  std::vector<int64_t> busyUntil;
  for (const JobRecord* rec : jobs) {
    size_t lane = 0;
    while (lane < busyUntil.size() && busyUntil[lane] > rec->startNs) ++lane;
    if (lane == busyUntil.size()) busyUntil.push_back(0);
    busyUntil[lane] = std::max(rec->endNs, rec->startNs);
    const bool sub = run.subProjects.count(rec->name) > 0;
    const Str name = rec->output.empty() ? rec->name : pathBase(rec->output);
    Str args = "\"exit\":" + std::to_string(rec->exitCode);
    if (!rec->output.empty()) args += ",\"output\":" + jsonString(rec->output);
    // A job without an output runs a program of the tree (a test).
    const Str category = sub ? Str("sub-project") : rec->output.empty() ? Str("run") : rec->name;
    events.push_back(
        completeEvent(rec->startNs, rec->endNs, run.pid, lane + 1, name, category, args));
  }
  return events;
}

Str traceFileText(const StrVec& events) {
  Str text = "{\"traceEvents\":[";
  const char* sep = "\n";
  for (const Str& e : events) {
    text += sep + e;
    sep = ",\n";
  }
  return text + "\n],\n\"displayTimeUnit\":\"ms\"}\n";
}

void startBuildTrace() {
  traceJobsInto(&goalsState().tracedJobs);
}

bool writeBuildTrace(const ProjectState& p, bool top, int64_t startNs) {
  TraceRun run;
  run.project = configVars().lookup("PROJ_NAME");
  run.pid = ::getpid();
  run.startNs = startNs;
  run.endNs = nowMonoNs();
  run.jobs = std::move(goalsState().tracedJobs);
  goalsState().tracedJobs.clear();
  for (const auto& entry : p.subProjects) run.subProjects.insert(entry.first);
  StrVec events = traceEvents(run);
  // What the sub-projects wrote in an earlier run is no part of this one.
  for (const auto& entry : p.subProjects) {
    Str text;
    if (!readStateFile(pathJoin(buildDirOf(entry.first), kTraceEventsName), text)) continue;
    size_t pos = 0;
    Str line;
    while (nextLine(text, pos, line))
      if (eventMicros(line) >= startNs / 1000) events.push_back(line);
  }
  Str lines;
  for (const Str& e : events) lines += e + "\n";
  if (!writeStateFile(pathJoin(p.paths.buildDir, kTraceEventsName), lines)) return false;
  if (!top) return true;
  const Str file = pathJoin(p.paths.buildDir, kTraceFileName);
  if (!writeStateFile(file, traceFileText(events))) return false;
  logMsg(kInfo, "Build trace: %s", file.c_str());
  return true;
}
