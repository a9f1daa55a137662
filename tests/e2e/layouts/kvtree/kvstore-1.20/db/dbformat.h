#pragma once
#include "port/port.h"

namespace kv {
constexpr uint32_t kFormatVersion = 120;
}  // namespace kv
