#include "squash.h"

int main(void) {
  unsigned char out[8];
  return (int)squash_unpack((const unsigned char*)"a\1", 2, out) - 1;
}
