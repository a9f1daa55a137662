#include "goals/step_text.h"

#include "runtime/list.h"
#include "runtime/text.h"

Str normaliseCommandText(std::string_view text) {
  Str joined;
  joined.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ' && i + 2 < text.size() && text[i + 1] == '\\' &&
        (text[i + 2] == '\n' ||
         (text[i + 2] == '\r' && i + 3 < text.size() && text[i + 3] == '\n'))) {
      joined.push_back(' ');
      i += text[i + 2] == '\r' ? 3 : 2;
      continue;
    }
    joined.push_back(text[i]);
  }
  Str out;
  size_t pos = 0;
  Str line;
  while (nextLine(joined, pos, line)) {
    const std::string_view t = trimBoth(line);
    if (t.empty()) continue;
    out.push_back('\t');
    out.append(t);
    out.push_back('\n');
  }
  return out;
}
