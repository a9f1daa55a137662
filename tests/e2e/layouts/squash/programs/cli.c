#include <string.h>

#include "squash.h"
#include "util.h"

int main(int argc, char** argv) {
  const char* text = argc > 1 ? argv[1] : "aaab";
  unsigned char packed[512];
  const size_t n = squash_pack((const unsigned char*)text, strlen(text), packed);
  print_hex(packed, n);
  return 0;
}
