// Hand-run benchmarks of the libraries under the scan and the matchers.
//   kilnworks_bench lsfs DIR         list DIR like the project scan does
//   kilnworks_bench match            matcher figures (adversarial and typical)
//   kilnworks_bench conf [LINES VARS] read and evaluate a generated configuration
//   kilnworks_bench jobs TYPE N [J [POLL DRAIN]]  N trivial jobs through runner TYPE
//                                    (pool c t f p), J at once, with the waits in ms
//   kilnworks_bench idle TYPE        own CPU use while two `sleep 5` jobs run
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "config/conf_eval.h"
#include "driver/app_state.h"
#include "fs/fs_query.h"
#include "jobs/job_runner.h"
#include "log/logger.h"
#include "patterns/fs_listing.h"
#include "patterns/text_pattern.h"
#include "patterns/wildcard.h"
#include "runtime/text_file.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

int lsfs(const char* dir) {
  if (::chdir(dir) != 0) {
    std::perror(dir);
    return 1;
  }
  const auto t0 = Clock::now();
  ScanMap m;
  ScanCounters c;
  lsFsWP("R", m, &c, "", "", "");
  std::printf("%lld files, %lld dirs in %.1f ms\n", static_cast<long long>(c.files),
              static_cast<long long>(c.dirs), msSince(t0));
  return 0;
}

template <class F>
void timeIt(const char* what, int reps, F f) {
  const auto t0 = Clock::now();
  int hits = 0;
  for (int i = 0; i < reps; ++i) hits += f() ? 1 : 0;
  const double ms = msSince(t0);
  std::printf("%-48s %9.3f ms total, %9.3f us each (%d hits)\n", what, ms, ms * 1000 / reps, hits);
}

int match() {
  std::string adversarial;
  for (int i = 0; i < 20; ++i) adversarial += "*a";
  adversarial += "b";
  const std::string as(4000, 'a');
  timeIt("wpMatch 20x'*a'+'b' vs 4000 'a'", 100, [&] { return wpMatch(as, adversarial); });
  timeIt("textMatch 20x'*a'+'b' vs 4000 'a'", 10, [&] { return textMatch(as, adversarial); });
  const std::string line(33000, 'a');
  timeIt("textMatch (*-(*-a|aa))b vs 33000 'a'", 3,
         [&] { return textMatch(line, "(*-(*-a|aa))b"); });

  // A scan-exclusion list of the usual shape and a million paths of the usual shape.
  const std::string scanNot =
      "*/.git|*/.git/*|*/.svn/*|*/build/*|*/_build/*|*/node_modules/*|*.o|*.obj|*.a|*.so|*.tmp|"
      "*~|*.swp|*/.cache/*|*/CMakeFiles/*|*.pyc|*/__pycache__/*";
  std::vector<std::string> paths;
  const char* dirs[] = {"src", "src/core", "src/net/http", "include/kw", "tests/unit", "build/obj"};
  const char* exts[] = {".c", ".cpp", ".h", ".o", ".txt", ".hpp"};
  for (int i = 0; i < 1000; ++i)
    paths.push_back(std::string(dirs[i % 6]) + "/file_" + std::to_string(i) + exts[(i / 6) % 6]);
  size_t k = 0;
  timeIt("wpMatch typical path vs WP_SCAN_NOT (1,000,000)", 1'000'000,
         [&] { return wpMatch(paths[k++ % paths.size()], scanNot); });
  return 0;
}

// A configuration of LINES lines over VARS variables: assignments that refer
// to earlier variables, list and pattern appends, comments and quoted values.
Str generatedConf(int lines, int vars) {
  Str text;
  for (int i = 0; i < lines; ++i) {
    const int v = i % vars;
    switch (i % 5) {
      case 0:
        text += "S_V" + std::to_string(v) + " = 'value-" + std::to_string(i) + "/$S_V" +
                std::to_string(v / 2) + "'\n";
        break;
      case 1:
        text += "LS_V" + std::to_string(v) + " -= 'item" + std::to_string(i) + " $S_V" +
                std::to_string(v / 3) + "'\n";
        break;
      case 2:
        text += "WP_V" + std::to_string(v) + " += '|*/dir" + std::to_string(i) + "/*'\n";
        break;
      case 3:
        text += "# comment line " + std::to_string(i) + "\n";
        break;
      default:
        text += "N_V" + std::to_string(v) + " = " + std::to_string(i) + "  // number\n";
        break;
    }
  }
  return text;
}

int conf(int lines, int vars) {
  char tmpl[] = "/tmp/kw-bench-conf-XXXXXX";
  const Str dir = ::mkdtemp(tmpl);
  const Str path = dir + "/bench.conf";
  writeTextFile(path, generatedConf(lines, vars));
  const auto t0 = Clock::now();
  AppState state;
  installAppState(&state);
  setThreshold(3);
  const bool ok = readConfFile(path);
  const double readMs = msSince(t0);
  const auto t1 = Clock::now();
  evalVars(state.config.vars);
  const double evalMs = msSince(t1);
  std::printf("%d lines, %zu variables: read %.2f ms, eval %.2f ms (%s)\n", lines,
              state.config.vars.size(), readMs, evalMs, ok ? "ok" : "FAILED");
  installAppState(nullptr);
  std::remove(path.c_str());
  ::rmdir(dir.c_str());
  return ok ? 0 : 1;
}

double ownCpuMs() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
         (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
}

std::unique_ptr<JobRunner> runnerFor(std::string_view type) {
  if (type == "pool") return makeProcessRunner();
  const Str self = ownExePath();
  const Str exe = self.substr(0, self.rfind("/bench/")) + "/kilnworks";  // the program beside us
  return makeCommandRunner(static_cast<JobsType>(type.empty() ? '1' : type[0]), exe,
                           "/tmp/kw-bench-job");
}

int jobs(std::string_view type, int n, int parallel, const char* command, int64_t pollMs = -1,
         int64_t drainMs = -1) {
  AppState state;
  installAppState(&state);
  auto runner = runnerFor(type);
  runner->init(parallel);
  runner->setWaits(pollMs, drainMs);
  const double cpu0 = ownCpuMs();
  const auto t0 = Clock::now();
  for (int i = 0; i < n; ++i) {
    JobRecord r;
    r.command = command;
    r.text = command;
    r.name = "bench";
    runner->submit(r);
  }
  const bool ok = runner->waitAll();
  const double ms = msSince(t0), cpu = ownCpuMs() - cpu0;
  std::printf(
      "%-5s %d x '%s' at -j %d, wait caps %lld/%lld ms: %.0f ms, %.0f jobs/s, own CPU %.1f ms "
      "(%.3f "
      "ms/job)%s\n",
      Str(type).c_str(), n, command, parallel, static_cast<long long>(pollMs),
      static_cast<long long>(drainMs), ms, n * 1000.0 / ms, cpu, cpu / n, ok ? "" : " FAILED");
  runner.reset();
  installAppState(nullptr);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view cmd = argc > 1 ? argv[1] : "";
  if (cmd == "lsfs" && argc > 2) return lsfs(argv[2]);
  if (cmd == "match") return match();
  if (cmd == "jobs" && argc > 3)
    return jobs(argv[2], std::atoi(argv[3]), argc > 4 ? std::atoi(argv[4]) : 2, "true",
                argc > 5 ? std::atoi(argv[5]) : -1, argc > 6 ? std::atoi(argv[6]) : -1);
  if (cmd == "idle" && argc > 2) return jobs(argv[2], 2, 2, "sleep 5");
  if (cmd == "conf")
    return conf(argc > 2 ? std::atoi(argv[2]) : 5000, argc > 3 ? std::atoi(argv[3]) : 2000);
  std::fprintf(stderr,
               "usage: kilnworks_bench lsfs DIR | match | conf [LINES VARS] | jobs TYPE N [J] | "
               "idle TYPE\n");
  return 2;
}
