#include "config/environment.h"

#include <cstdlib>

Str envGet(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? Str(v) : Str();
}

bool envSet(const char* name, std::string_view value) {
  return ::setenv(name, Str(value).c_str(), 1) == 0;
}
