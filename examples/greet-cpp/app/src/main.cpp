#include <cstdio>

#include "greet.hpp"

extern "C" const char* banner(void);

int main() {
  std::printf("%s %s\n", greeting("kilnworks").c_str(), banner());
  return 0;
}
