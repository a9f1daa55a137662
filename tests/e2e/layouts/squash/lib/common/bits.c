#include "squash.h"

#include "bits.h"

uint8_t squash_clamp(size_t n) {
  return (uint8_t)(n > SQUASH_MAX_RUN ? SQUASH_MAX_RUN : n);
}
