#include "util/testharness.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace kv::test {

namespace {
std::vector<std::pair<const char*, void (*)()>>& Tests() {
  static std::vector<std::pair<const char*, void (*)()>> tests;
  return tests;
}
int failures = 0;
}  // namespace

int Register(const char* name, void (*test)()) {
  Tests().emplace_back(name, test);
  return 0;
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::printf("  failed: %s\n", what);
    ++failures;
  }
}

int RunAllTests(const char* program) {
  for (const auto& [name, test] : Tests()) test();
  std::printf("%s: %zu tests, %s\n", program, Tests().size(), failures == 0 ? "PASS" : "FAIL");
  return failures == 0 ? 0 : 1;
}

}  // namespace kv::test
