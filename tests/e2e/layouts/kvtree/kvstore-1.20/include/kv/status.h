#pragma once
#include <string>

namespace kv {
struct Status {
  bool ok = true;
  std::string message;
};
}  // namespace kv
