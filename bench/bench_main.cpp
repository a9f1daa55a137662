// Hand-run benchmarks of the libraries under the scan and the matchers.
//   kilnworks_bench lsfs DIR         list DIR like the project scan does
//   kilnworks_bench match            matcher figures (adversarial and typical)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "project/fs_listing.h"
#include "project/text_pattern.h"
#include "project/wildcard.h"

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

}  // namespace

int main(int argc, char** argv) {
  const std::string_view cmd = argc > 1 ? argv[1] : "";
  if (cmd == "lsfs" && argc > 2) return lsfs(argv[2]);
  if (cmd == "match") return match();
  std::fprintf(stderr, "usage: kilnworks_bench lsfs DIR | match\n");
  return 2;
}
