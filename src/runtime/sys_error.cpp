#include "runtime/sys_error.h"

#include <cstring>

namespace {

// strerror_r comes in two forms, depending on the feature macros: the GNU
// one returns the text, the POSIX one fills the buffer.
[[maybe_unused]] const char* pick(const char* gnuResult, const char*) {
  return gnuResult;
}
[[maybe_unused]] const char* pick(int posixResult, const char* buffer) {
  return posixResult == 0 ? buffer : "";
}

}  // namespace

Str errorText(int err) {
  // strerror itself may share one buffer among threads; job threads report
  // errors too.
  char buffer[256] = "";
  Str text = pick(::strerror_r(err, buffer, sizeof buffer), buffer);
  if (text.empty()) text = "error " + std::to_string(err);
  return text;
}
