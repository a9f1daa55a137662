#include "db/dbformat.h"
#include "kv/db.h"
#include "snappy.h"
#include "util/coding.h"

namespace kv {

Status DB::Put(const std::string& key, const std::string& value) {
  table_[key] = snappy::Compress(EncodeLength(kFormatVersion) + value);
  return {};
}

Status DB::Get(const std::string& key, std::string* value) const {
  auto it = table_.find(key);
  if (it == table_.end()) return {false, "not found: " + key};
  const std::string stored = snappy::Uncompress(it->second);
  *value = stored.substr(stored.find(':') + 1);
  return {};
}

}  // namespace kv
