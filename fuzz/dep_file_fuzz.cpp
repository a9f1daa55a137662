// Fuzzes the dependency file parser with any text. Whatever it accepts must
// hold no empty name, no name over the bound and no rule without a target;
// and the rules, written back with the compilers' escapes, must read back
// the same (names that those escapes cannot express are left out).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "goals/dep_file.h"

namespace {

// A name the escapes cannot write: the separator after it would be read
// into it, or its last byte would join the line end.
bool writable(const Str& name) {
  const char last = name.back();
  return last != '\\' && last != ':' && last != '\r' && name.find('\n') == Str::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<DepRule> rules;
  Str why;
  if (!parseDepText(text, rules, why)) {
    if (why.empty()) std::abort();
    return 0;
  }
  Str again;
  bool all = true;
  for (const DepRule& rule : rules) {
    if (rule.targets.empty()) std::abort();
    for (const StrVec* names : {&rule.targets, &rule.prerequisites}) {
      for (const Str& name : *names) {
        if (name.empty() || name.size() > kDepNameMaxBytes) std::abort();
        all = all && writable(name);
      }
    }
    for (const Str& t : rule.targets) again += depEscape(t) + " ";
    again += ":";
    for (const Str& p : rule.prerequisites) again += " \\\n  " + depEscape(p);
    again += "\n";
  }
  if (!all) return 0;
  std::vector<DepRule> back;
  if (!parseDepText(again, back, why) || back != rules) std::abort();
  return 0;
}
