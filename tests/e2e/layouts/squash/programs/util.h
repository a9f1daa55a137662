#pragma once
#include <stddef.h>

void print_hex(const unsigned char* bytes, size_t n);
