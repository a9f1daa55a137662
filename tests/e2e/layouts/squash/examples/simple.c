#include <stdio.h>

#include "squash.h"

int main(void) {
  unsigned char out[8];
  printf("%zu\n", squash_pack((const unsigned char*)"zz", 2, out));
  return 0;
}
