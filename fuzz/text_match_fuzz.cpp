// Fuzzes the text pattern engine: no crash, captures inside the text, and for
// patterns that use only wildcard syntax the same answer as wpMatch.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "patterns/text_pattern.h"
#include "patterns/wildcard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const size_t cut = in.find('\0');
  const std::string_view text = cut == std::string_view::npos ? in : in.substr(0, cut);
  const std::string_view list =
      cut == std::string_view::npos ? std::string_view{} : in.substr(cut + 1);
  TextCaptures caps;
  const bool got = textMatchCaptures(text, list, caps);
  if (got != caps.matched || caps.count < 0 || caps.count > 9) std::abort();
  for (int k = 1; k <= caps.count; ++k) {
    if (caps.start[k] < 0 || caps.length[k] < 0 ||
        caps.start[k] + caps.length[k] > static_cast<int64_t>(caps.texts[0].size()))
      std::abort();
    if (caps.texts[0].substr(static_cast<size_t>(caps.start[k]),
                             static_cast<size_t>(caps.length[k])) != caps.texts[k])
      std::abort();
  }
  if (list.find_first_of("[]\\^$<>()") == std::string_view::npos && got != wpMatch(text, list))
    std::abort();
  Str line;
  textFindLine(text, list, {}, 0, line, &caps);
  return 0;
}
