#include "squash.h"

size_t squash_unpack(const unsigned char* in, size_t n, unsigned char* out) {
  size_t w = 0;
  for (size_t i = 0; i + 1 < n; i += 2)
    for (unsigned char k = 0; k < in[i + 1]; ++k) out[w++] = in[i];
  return w;
}
