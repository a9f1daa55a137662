#pragma once
#include <cstdint>

/// The monotonic clock as one nanosecond count.
int64_t nowMonoNs();
