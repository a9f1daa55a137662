#include "../common/bits.h"
#include "squash.h"

size_t squash_pack(const unsigned char* in, size_t n, unsigned char* out) {
  size_t w = 0;
  for (size_t i = 0; i < n;) {
    size_t run = 1;
    while (i + run < n && in[i + run] == in[i] && run < SQUASH_MAX_RUN) ++run;
    out[w++] = in[i];
    out[w++] = squash_clamp(run);
    i += run;
  }
  return w;
}
