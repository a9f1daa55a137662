#pragma once
#include <string>

#include "port/port.h"

namespace kv {
std::string EncodeLength(uint32_t n);
}  // namespace kv
