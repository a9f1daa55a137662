#include "util/testutil.h"

namespace kv::test {

std::string RandomKey(int i) {
  return "key" + std::to_string(i * 7919 % 1000);
}

}  // namespace kv::test
