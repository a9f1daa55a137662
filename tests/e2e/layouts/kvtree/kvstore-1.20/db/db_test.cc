#include "kv/db.h"
#include "util/testharness.h"
#include "util/testutil.h"

KV_TEST(PutThenGet) {
  kv::DB db;
  const std::string key = kv::test::RandomKey(3);
  kv::test::Check(db.Put(key, "value").ok, "put");
  std::string got;
  kv::test::Check(db.Get(key, &got).ok && got == "value", "get");
  kv::test::Check(!db.Get("missing", &got).ok, "missing");
}

int main() {
  return kv::test::RunAllTests("db_test");
}
