#include "util/coding.h"

namespace kv {

std::string EncodeLength(uint32_t n) {
  return std::to_string(n) + ":";
}

}  // namespace kv
