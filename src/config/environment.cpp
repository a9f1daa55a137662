#include "config/environment.h"

#include <cstdlib>

#include "config/config_state.h"
#include "log/logger.h"
#include "runtime/list.h"

extern char** environ;

namespace {

constexpr long long kLargeValue = 131000;
constexpr std::string_view kDefaultKeep =
    " DISPLAY HOME* LANG* OS* PATH SHELL SSH_* TEMP TERM TMP USER* ";

bool kept(std::string_view name, std::string_view keepList) {
  size_t pos = 0;
  Str pattern;
  while (nextItem(keepList, pos, pattern, " ")) {
    if (pattern.back() == '*'
            ? name.starts_with(std::string_view(pattern).substr(0, pattern.size() - 1))
            : name == pattern)
      return true;
  }
  return false;
}

}  // namespace

Str envGet(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? Str(v) : Str();
}

StrVec envAll() {
  StrVec out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.emplace_back(*e);
  return out;
}

bool envSet(const char* name, std::string_view value) {
  if (value.empty()) return ::unsetenv(name) == 0;
  return ::setenv(name, Str(value).c_str(), 1) == 0;
}

bool exportPath(std::string_view value) {
  if (static_cast<long long>(value.size()) >= kLargeValue)
    logMsg(
        kInfo,
        "Note: env var '%s' size %lli > %lli. export() should still work, unless a crash occurs.",
        "PATH", static_cast<long long>(value.size()), kLargeValue);
  const bool set = envSet("PATH", value);
  if (set && envGet("PATH") == value) return true;
  const Str v(value);
  logMsg(kError, "Failed to export %s='%s'", "PATH", v.c_str());
  logMsg(kError, "Env vars issues.");
  logMsg(kError, "Failed: export PATH='%s'", v.c_str());
  return false;
}

bool setPathVars() {
  VarStore& vars = configState().vars;
  return exportPath(vars.lookup("PATH_OS_" + vars.lookup("OS_NAME")));
}

void setExtraKeepList(std::string_view words) {
  if (words.size() < 2048) configState().extraKeepList = Str(words);
}

bool envVarsClearExcept(std::string_view args, std::string_view seps) {
  Str keep = Str(kDefaultKeep) + configState().extraKeepList + " ";
  size_t pos = 0;
  Str word;
  while (nextItem(args, pos, word, seps)) {
    if (word == "--reset")
      keep.clear();
    else
      keep += " " + word;
  }
  if (environ == nullptr) return false;
  StrVec names;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry = *e;
    names.emplace_back(entry.substr(0, entry.find('=')));
  }
  bool ok = true;
  for (const Str& name : names)
    if (!kept(name, keep)) ok = ::unsetenv(name.c_str()) == 0 && ok;
  return ok;
}
