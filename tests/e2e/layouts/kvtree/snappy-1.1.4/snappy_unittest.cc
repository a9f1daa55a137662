#include <cstdio>

#include "snappy-test.h"

int main() {
  const bool ok = RoundTrips("aaaabbbcd") && RoundTrips("");
  std::printf("snappy_unittest: %s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
