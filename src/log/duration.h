#pragma once
#include <cstdint>

#include "runtime/str.h"

/// VALUE / 10^IMPLIED with SHOWN decimals cut (not rounded), the integer part
/// padded on the left with PAD to MIN_WIDTH.
Str fixedPoint(int64_t value, int implied, int shown, int minWidth = 0, char pad = ' ');

/// Nanoseconds as seconds with DECIMALS decimals ("1.500").
Str secondsText(int64_t ns, int decimals);

/// END - START as "[d d ][hh h ][mm m ]ss[.fff] s".
Str dhmsText(int64_t startNs, int64_t endNs, int decimals);

/// END - START as "S.fff sec", followed by " == " and dhmsText from a minute on.
Str durationText(int64_t startNs, int64_t endNs, int decimals);
