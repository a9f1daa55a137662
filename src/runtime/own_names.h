#pragma once
#include <string_view>

/// The names this program answers to besides the one it was started by; a
/// command line that starts one of them starts this program.
inline constexpr std::string_view kProductNames = "kilnworks|xkilnworks|xkw";
