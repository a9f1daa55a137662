#include "util.h"

#include <stdio.h>

void print_hex(const unsigned char* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) printf("%02x", bytes[i]);
  printf("\n");
}
