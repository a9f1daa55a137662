#pragma once
#include <stddef.h>
#include <stdint.h>

#define SQUASH_MAX_RUN 255u
uint8_t squash_clamp(size_t n);
