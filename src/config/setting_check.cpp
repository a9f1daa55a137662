#include "config/setting_check.h"

#include <array>

#include "log/logger.h"
#include "runtime/char_class.h"
#include "runtime/closest_name.h"

namespace {

constexpr std::array<std::string_view, 7> kFamilies = {"LS_",  "WP_",   "S_",   "N_",
                                                       "CMD_", "STEP_", "PROJ_"};

// The parts that make a variant of a setting: for one architecture, language
// or system (everything from the infix on), for a binary type or a language
// (a last part).
constexpr std::array<std::string_view, 3> kVariantInfixes = {"_ARCH_", "_LANG_", "_OS_"};
constexpr std::array<std::string_view, 6> kVariantSuffixes = {
    "_EXE", "_STATIC_LIB", "_SHARED_LIB", "_PHONY", "_CXX", "_C"};

// Adds every $NAME and ${NAME} of TEXT to NAMES, quoted or not: a step or a
// command template reads the name when it runs, which may be in no run at all.
void addReferences(std::string_view text, StrSet& names) {
  for (size_t at = text.find('$'); at != std::string_view::npos; at = text.find('$', at + 1)) {
    size_t start = at + 1;
    if (start < text.size() && text[start] == '{') ++start;
    if (start >= text.size() || !isWord1(text[start])) continue;
    size_t end = start + 1;
    while (end < text.size() && isWord(text[end])) ++end;
    names.emplace(text.substr(start, end - start));
  }
}

// NAME without the variant part that ends it, or NAME itself.
std::string_view variantBase(std::string_view name) {
  if (const size_t dash = name.find('-'); dash != std::string_view::npos)
    return name.substr(0, dash);
  for (std::string_view infix : kVariantInfixes)
    if (const size_t at = name.find(infix); at != std::string_view::npos && at > 0)
      return name.substr(0, at);
  for (std::string_view suffix : kVariantSuffixes)
    if (name.size() > suffix.size() && name.ends_with(suffix))
      return name.substr(0, name.size() - suffix.size());
  return name;
}

}  // namespace

bool isSettingName(std::string_view name) {
  for (std::string_view f : kFamilies)
    if (name.size() > f.size() && name.starts_with(f)) return true;
  return false;
}

void noteAssignedSetting(std::string_view name, const Str& file, int64_t line) {
  if (!isSettingName(name)) return;
  ConfigState& cs = configState();
  Str mainDir = cs.paths.mainConfDir;
  if (!mainDir.empty() && mainDir.back() != '/') mainDir.push_back('/');
  if (!mainDir.empty() && file.starts_with(mainDir))
    cs.assigned.byMainConf.emplace(name);
  else
    cs.assigned.elsewhere.emplace(Str(name), SettingPlace{file, line});
}

StrSet knownSettingNames(const VarStore& vars, const AssignedSettings& assigned) {
  StrSet known(vars.readNames().begin(), vars.readNames().end());
  known.insert(assigned.byMainConf.begin(), assigned.byMainConf.end());
  for (const auto& entry : vars.all()) addReferences(entry.second, known);
  return known;
}

bool isKnownSetting(std::string_view name, const StrSet& known) {
  // A variant of a variant ("LS_COMPILE_FLAGS_CXX_ARCH_x64") is taken apart
  // one part at a time.
  for (std::string_view n = name;;) {
    if (known.count(Str(n)) > 0) return true;
    const std::string_view base = variantBase(n);
    if (base.size() == n.size()) return false;
    n = base;
  }
}

void warnUnknownSettings(const VarStore& vars, const AssignedSettings& assigned,
                         const StrSet& alsoKnown) {
  if (assigned.elsewhere.empty()) return;
  StrSet known = knownSettingNames(vars, assigned);
  known.insert(alsoKnown.begin(), alsoKnown.end());
  StrSet suggestions;
  for (const Str& k : known)
    if (isSettingName(k)) suggestions.insert(k);
  for (const auto& [name, place] : assigned.elsewhere) {
    if (isKnownSetting(name, known)) continue;
    const Str closest = closestName(name, suggestions);
    if (closest.empty())
      logMsg(kWarning, "%s: not a known setting", name.c_str());
    else
      logMsg(kWarning, "%s: not a known setting; did you mean %s?", name.c_str(), closest.c_str());
    logMsg(kWarning, "    at line %lld of '%s'", static_cast<long long>(place.line),
           place.file.c_str());
  }
}
