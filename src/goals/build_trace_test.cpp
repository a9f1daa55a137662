#include "goals/build_trace.h"

#include <gtest/gtest.h>

namespace {

JobRecord job(const char* name, const char* output, int64_t startUs, int64_t endUs) {
  JobRecord rec;
  rec.name = name;
  rec.output = output;
  rec.startNs = startUs * 1000;
  rec.endNs = endUs * 1000;
  rec.exitCode = 0;
  return rec;
}

}  // namespace

TEST(TraceEvents, JobsRunningAtOnceLieSideBySide) {
  TraceRun run;
  run.project = "app";
  run.pid = 42;
  run.startNs = 1'000'000;
  run.endNs = 9'000'000;
  run.subProjects = {"lib"};
  run.jobs = {job("Compile", "/b/b.c.o", 2000, 4000), job("Compile", "/b/a.c.o", 1500, 3000),
              job("lib", "", 3000, 5000), job("Link", "/b/app", 5000, 6000),
              job("t_app", "", 6000, 6000)};
  const StrVec events = traceEvents(run);
  const StrVec want = {
      R"({"ts":1000,"ph":"M","pid":42,"tid":0,"name":"process_name","args":{"name":"app"}})",
      R"({"ts":1000,"dur":8000,"ph":"X","pid":42,"tid":0,"name":"app","cat":"project","args":{}})",
      R"({"ts":1500,"dur":1500,"ph":"X","pid":42,"tid":1,"name":"a.c.o","cat":"Compile","args":{"exit":0,"output":"/b/a.c.o"}})",
      R"({"ts":2000,"dur":2000,"ph":"X","pid":42,"tid":2,"name":"b.c.o","cat":"Compile","args":{"exit":0,"output":"/b/b.c.o"}})",
      // a.c.o has ended when lib starts: its thread is free again
      R"({"ts":3000,"dur":2000,"ph":"X","pid":42,"tid":1,"name":"lib","cat":"sub-project","args":{"exit":0}})",
      R"({"ts":5000,"dur":1000,"ph":"X","pid":42,"tid":1,"name":"app","cat":"Link","args":{"exit":0,"output":"/b/app"}})",
      R"({"ts":6000,"dur":0,"ph":"X","pid":42,"tid":1,"name":"t_app","cat":"run","args":{"exit":0}})",
  };
  EXPECT_EQ(events, want);
  EXPECT_EQ(traceFileText({"{a}", "{b}"}),
            "{\"traceEvents\":[\n{a},\n{b}\n],\n\"displayTimeUnit\":\"ms\"}\n");
}
