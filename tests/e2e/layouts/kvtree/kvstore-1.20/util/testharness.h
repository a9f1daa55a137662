#pragma once

namespace kv::test {
int Register(const char* name, void (*test)());
int RunAllTests(const char* program);
void Check(bool ok, const char* what);
}  // namespace kv::test

#define KV_TEST(name)                                                   \
  static void name();                                                   \
  static const int name##_registered = kv::test::Register(#name, name); \
  static void name()
