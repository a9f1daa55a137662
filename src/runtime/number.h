#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

/// Reads an integer: optional sign, then decimal digits or "0x" and hex
/// digits; reading stops at the first other byte. Nothing when there is no
/// digit or the value does not fit 64 bits.
std::optional<int64_t> parseInteger(std::string_view text);

/// parseInteger limited to the 32-bit range.
std::optional<int32_t> parseInt32(std::string_view text);
