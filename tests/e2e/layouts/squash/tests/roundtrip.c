#include <stdio.h>
#include <string.h>

#include "squash.h"

int main(void) {
  const char* text = "xxxxyyz";
  unsigned char packed[64], back[64];
  const size_t n = squash_pack((const unsigned char*)text, strlen(text), packed);
  const size_t m = squash_unpack(packed, n, back);
  const int ok = m == strlen(text) && memcmp(back, text, m) == 0;
  printf("roundtrip: %s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
