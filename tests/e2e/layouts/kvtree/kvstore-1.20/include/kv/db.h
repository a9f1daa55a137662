#pragma once
#include <map>
#include <string>

#include "kv/status.h"

namespace kv {
class DB {
 public:
  Status Put(const std::string& key, const std::string& value);
  Status Get(const std::string& key, std::string* value) const;

 private:
  std::map<std::string, std::string> table_;
};
}  // namespace kv
