#include <stdio.h>

int main(void) {
  printf("Hello from C, built by kilnworks.\n");
  return 0;
}
