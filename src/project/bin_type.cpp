#include "project/bin_type.h"

#include "config/config_state.h"
#include "log/logger.h"
#include "project/project_state.h"
#include "runtime/char_class.h"
#include "runtime/list.h"
#include "runtime/text.h"

bool binTypeCheck(Str& type) {
  if (type.empty()) return true;
  for (char& c : type) c = static_cast<char>(toLower(static_cast<unsigned char>(c)));
  if (type == "lib") type = "stlib";
  return inList(type, "phony|exe|lib|stlib|shlib|phlib");
}

bool projBinTypeCheck() {
  ConfigState& cs = configState();
  ProjectState& ps = projectState();
  Str type = cs.vars.lookup("PROJ_BIN_TYPE");
  if (!binTypeCheck(type)) {
    logMsg(kError, "Wrong PROJ_BIN_TYPE '%s'", type.c_str());
    ps.projBinType = type;
    return false;
  }
  Str fromName = cs.paths.binTypeFromName;
  if (!fromName.empty() && binTypeCheck(fromName)) {
    if (!type.empty() && type != fromName) {
      logMsg(kError, "Wrong PROJ_BIN_TYPE '%s', expect '%s' : project conf file '%s'", type.c_str(),
             fromName.c_str(), cs.paths.projConfPath.c_str());
      ps.projBinType = type;
      return false;
    }
    if (type.empty()) type = fromName;
  }
  if (type.empty()) type = "phony";
  ps.projBinType = type;
  return binTypeCheck(ps.projBinType);
}

namespace {

// A binary name the project file chose becomes a file name and a list item:
// it must be one name.
bool settleBinName() {
  ConfigState& cs = configState();
  Str name = cs.vars.lookup("PROJ_BIN_NAME");
  if (name.empty()) return true;
  expandVars(cs.vars, name);
  const bool oneName =
      !name.empty() && name != "." && name != ".." && name.find_first_of("/|\r\n\t ") == Str::npos;
  if (!oneName) {
    logMsg(kError,
           "Wrong PROJ_BIN_NAME '%s': one file name without blanks, '/' or '|' : project "
           "conf file '%s'",
           name.c_str(), cs.paths.projConfPath.c_str());
    return false;
  }
  return cs.vars.set("PROJ_BIN_NAME", name);
}

}  // namespace

bool settleProjBinType() {
  ConfigState& cs = configState();
  ProjectState& ps = projectState();
  const bool typeOk = projBinTypeCheck();
  cs.vars.set("PROJ_BIN_TYPE", ps.projBinType);
  if (!typeOk) {
    logMsg(kError, "Wrong PROJ_BIN_TYPE '%s' : project conf file '%s'", ps.projBinType.c_str(),
           cs.paths.projConfPath.c_str());
    return false;
  }
  if (!settleBinName()) return false;
  cs.vars.set("PROJ_BIN_FILE", binFileName(projBinName(), ps.projBinType));
  return true;
}

Str projBinName() {
  VarStore& vars = configState().vars;
  const Str name = vars.lookup("PROJ_BIN_NAME");
  return name.empty() ? vars.lookup("PROJ_NAME") : name;
}

Str projDeployName() {
  return contains(projectState().projBinType, "lib") ? projBinName()
                                                     : configState().vars.lookup("PROJ_NAME");
}

Str binFileName(std::string_view base, std::string_view type) {
  if (type == "exe") return Str(base);
  if (type == "stlib" || type == "lib") return "lib" + Str(base) + ".a";
  if (type == "shlib") return "lib" + Str(base) + ".so";
  return "..phony";
}
