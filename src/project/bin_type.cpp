#include "project/bin_type.h"

#include "driver/app_state.h"
#include "driver/logger.h"
#include "runtime/char_class.h"
#include "runtime/list.h"

bool binTypeCheck(Str& type) {
  if (type.empty()) return true;
  for (char& c : type) c = static_cast<char>(toLower(static_cast<unsigned char>(c)));
  if (type == "lib") type = "stlib";
  return inList(type, "phony|exe|lib|stlib|shlib|phlib");
}

bool projBinTypeCheck() {
  AppState& a = app();
  Str type = a.config.vars.lookup("PROJ_BIN_TYPE");
  if (!binTypeCheck(type)) {
    logMsg(kError, "Wrong PROJ_BIN_TYPE '%s'", type.c_str());
    a.project.projBinType = type;
    return false;
  }
  Str fromName = a.config.paths.binTypeFromName;
  if (!fromName.empty() && binTypeCheck(fromName)) {
    if (!type.empty() && type != fromName) {
      logMsg(kError, "Wrong PROJ_BIN_TYPE '%s', expect '%s' : project conf file '%s'", type.c_str(),
             fromName.c_str(), a.config.paths.projConfPath.c_str());
      a.project.projBinType = type;
      return false;
    }
    if (type.empty()) type = fromName;
  }
  if (type.empty()) type = "phony";
  a.project.projBinType = type;
  return binTypeCheck(a.project.projBinType);
}

Str binFileName(std::string_view base, std::string_view type) {
  if (type == "exe") return Str(base);
  if (type == "stlib" || type == "lib") return "lib" + Str(base) + ".a";
  if (type == "shlib") return "lib" + Str(base) + ".so";
  return "..phony";
}
