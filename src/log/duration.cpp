#include "log/duration.h"

#include <cstdio>

namespace {

constexpr int64_t kSecNs = 1'000'000'000;

// Magnitude as unsigned, so that INT64_MIN does not overflow on negation.
uint64_t magnitude(int64_t v) {
  return v < 0 ? static_cast<uint64_t>(-(v + 1)) + 1 : static_cast<uint64_t>(v);
}

// The first SHOWN of the IMPLIED fraction digits of FRAC, leading zeros kept.
Str fractionDigits(uint64_t frac, int implied, int shown) {
  Str digits(static_cast<size_t>(implied), '0');
  for (int i = implied - 1; i >= 0; --i, frac /= 10) digits[i] = static_cast<char>('0' + frac % 10);
  if (shown < implied) digits.resize(static_cast<size_t>(shown));
  return digits;
}

Str twoDigits(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%02llu", static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace

Str fixedPoint(int64_t value, int implied, int shown, int minWidth, char pad) {
  if (implied < 0) implied = 0;
  if (implied > 18) implied = 18;
  uint64_t scale = 1;
  for (int i = 0; i < implied; ++i) scale *= 10;
  const uint64_t mag = magnitude(value);
  Str intPart = std::to_string(mag / scale);
  if (static_cast<int>(intPart.size()) < minWidth)
    intPart.insert(0, static_cast<size_t>(minWidth) - intPart.size(), pad);
  Str out = value < 0 ? "-" + intPart : intPart;
  if (shown > 0 && implied > 0) out += "." + fractionDigits(mag % scale, implied, shown);
  return out;
}

Str secondsText(int64_t ns, int decimals) {
  return fixedPoint(ns, 9, decimals);
}

Str dhmsText(int64_t startNs, int64_t endNs, int decimals) {
  const int64_t d = endNs - startNs;
  const uint64_t m = magnitude(d);
  const uint64_t secs = m / kSecNs;
  Str out = d < 0 ? "-" : "";
  // Whether a unit is shown depends on the whole duration, not on its
  // remainder: an hour reads "01 h 00 m 00 s", never "01 h 00 s".
  const uint64_t days = secs / 86400, hours = (secs / 3600) % 24, minutes = (secs / 60) % 60;
  const bool showDays = days > 0;
  const bool showHours = showDays || hours != 0;
  const bool showMinutes = showHours || minutes != 0;
  if (showDays) out += std::to_string(days) + " d ";
  if (showHours) out += twoDigits(hours) + " h ";
  if (showMinutes) out += twoDigits(minutes) + " m ";
  out += twoDigits(secs % 60);
  if (decimals > 0) out += "." + fractionDigits(m % kSecNs, 9, decimals);
  out += " s";
  return out;
}

Str durationText(int64_t startNs, int64_t endNs, int decimals) {
  const int64_t d = endNs - startNs;
  Str out = secondsText(d, decimals) + " sec";
  if (magnitude(d) >= static_cast<uint64_t>(60 * kSecNs))
    out += " == " + dhmsText(startNs, endNs, decimals);
  return out;
}
