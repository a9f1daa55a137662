#include <stdio.h>

#include "dbone.h"

int main(int argc, char** argv) {
  (void)argv;
  printf("dbone %s: %.1f\n", dbone_version(), dbone_distance(argc + 2));
  return 0;
}
