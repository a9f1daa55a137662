#include "config/var_dump.h"

#include "log/logger.h"

void dumpVars(const VarStore& vars, std::string_view label) {
  if (!dumpWanted(label)) return;
  const long long n = static_cast<long long>(vars.size());
  const Str l(label);
  logEmpty(kInfo);
  logMsg(kInfo, ">> dump at %s [%lli] >>", l.c_str(), n);
  for (const auto& [name, value] : vars.all())
    logMsg(kInfo, "%s='%s'", name.c_str(), value.c_str());
  logMsg(kInfo, "<< dump at %s [%lli] <<", l.c_str(), n);
  logEmpty(kInfo);
}
