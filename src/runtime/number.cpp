#include "runtime/number.h"

#include <limits>

#include "runtime/char_class.h"

std::optional<int64_t> parseInteger(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  unsigned base = 10;
  if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      isXdigit(text[i + 2])) {
    base = 16;
    i += 2;
  }
  // Accumulate the magnitude as unsigned so that INT64_MIN is reachable and
  // anything beyond the range is refused rather than wrapped.
  constexpr uint64_t kMaxMagnitude = uint64_t{1} << 63;
  uint64_t value = 0;
  size_t digits = 0;
  for (; i < text.size(); ++i, ++digits) {
    const unsigned char c = text[i];
    if (base == 10 ? !isDigit(c) : !isXdigit(c)) break;
    const uint64_t d = static_cast<uint64_t>(hexValue(c));
    if (value > (kMaxMagnitude - d) / base) return std::nullopt;
    value = value * base + d;
  }
  if (digits == 0) return std::nullopt;
  if (negative)
    return value == kMaxMagnitude ? std::numeric_limits<int64_t>::min()
                                  : -static_cast<int64_t>(value);
  if (value == kMaxMagnitude) return std::nullopt;
  return static_cast<int64_t>(value);
}

std::optional<int32_t> parseInt32(std::string_view text) {
  const auto v = parseInteger(text);
  if (!v || *v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(*v);
}
