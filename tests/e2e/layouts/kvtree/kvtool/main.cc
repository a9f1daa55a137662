#include <cstdio>

#include "kv/db.h"

int main() {
  kv::DB db;
  db.Put("greeting", "hello hello");
  std::string value;
  const kv::Status s = db.Get("greeting", &value);
  std::printf("%s\n", s.ok ? value.c_str() : s.message.c_str());
  return s.ok ? 0 : 1;
}
