#include "snappy.h"

#include "snappy-internal.h"

namespace snappy {

// Runs of a byte become the mark, the byte and the run's length.
std::string Compress(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size();) {
    size_t n = 1;
    while (i + n < in.size() && in[i + n] == in[i] && n < 9) ++n;
    out += internal::kMark;
    out += in[i];
    out += static_cast<char>('0' + n);
    i += n;
  }
  return out;
}

std::string Uncompress(const std::string& in) {
  std::string out;
  for (size_t i = 0; i + 2 < in.size() && in[i] == internal::kMark; i += 3)
    out.append(static_cast<size_t>(in[i + 2] - '0'), in[i + 1]);
  return out;
}

}  // namespace snappy
