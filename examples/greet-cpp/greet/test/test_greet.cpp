// Built and run by the certify step; a non-zero exit fails the build.
#include <cstdio>

#include "greet.hpp"

int main() {
  const std::string got = greeting("test");
  if (got != "Hello, test!") {
    std::printf("test_greet: FAILED, got '%s'\n", got.c_str());
    return 1;
  }
  std::printf("test_greet: ok\n");
  return 0;
}
