#pragma once
#include "config.h"

namespace snappy::internal {
constexpr char kMark = SNAPPY_MARK;
}  // namespace snappy::internal
