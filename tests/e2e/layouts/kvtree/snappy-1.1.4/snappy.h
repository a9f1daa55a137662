#pragma once
#include <string>

namespace snappy {
std::string Compress(const std::string& in);
std::string Uncompress(const std::string& in);
}  // namespace snappy
