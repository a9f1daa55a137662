#include "util/coding.h"
#include "util/testharness.h"

KV_TEST(Length) {
  kv::test::Check(kv::EncodeLength(42) == "42:", "42");
}

int main() {
  return kv::test::RunAllTests("coding_test");
}
