#pragma once
#include <string>

namespace kv::test {
std::string RandomKey(int i);
}  // namespace kv::test
