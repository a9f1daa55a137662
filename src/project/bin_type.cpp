/*
 * Maps binary types to and from their texts, and checks and settles the project's PROJ_BIN_TYPE
 * and PROJ_BIN_NAME variables. Texts are compared in lower case against one table, where "lib" is
 * an extra spelling of a static library. settleProjBinType runs the type check: it compares the
 * type with the one taken from the project file's name and defaults it to phony. It then writes
 * the canonical type back, checks the expanded PROJ_BIN_NAME, and derives PROJ_BIN_FILE from the
 * binary name and type. projBinName and projDeployName read the settled variables afterwards.
 */
#include "project/bin_type.h"

#include "config/config_state.h"
#include "log/logger.h"
#include "project/project_state.h"
#include "runtime/char_class.h"
#include "runtime/list.h"
#include "runtime/text.h"

namespace {

struct BinTypeName {
  BinType type;
  std::string_view text;
};

// The canonical texts; "lib" is read as StLib but never written.
constexpr BinTypeName kBinTypeNames[] = {{BinType::Phony, "phony"},
                                         {BinType::Exe, "exe"},
                                         {BinType::StLib, "stlib"},
                                         {BinType::ShLib, "shlib"},
                                         {BinType::PhLib, "phlib"}};

}  // namespace

// The text is lower-cased but not trimmed, so " exe" fails. "lib" is tested first because the
// table holds only canonical texts.
std::optional<BinType> binTypeOf(std::string_view text) {
  Str lower(text);
  for (char& c : lower) c = static_cast<char>(toLower(static_cast<unsigned char>(c)));
  if (lower == "lib") return BinType::StLib;
  for (const BinTypeName& n : kBinTypeNames)
    if (n.text == lower) return n.type;
  return std::nullopt;
}

// A type missing from the table gives an empty view.
std::string_view binTypeText(BinType type) {
  for (const BinTypeName& n : kBinTypeNames)
    if (n.type == type) return n.text;
  return {};
}

bool isLibrary(BinType type) {
  return type == BinType::StLib || type == BinType::ShLib || type == BinType::PhLib;
}

bool isPhony(BinType type) {
  return type == BinType::Phony || type == BinType::PhLib;
}

// An empty type is accepted unchanged, so the caller can apply its own default. An accepted type
// is rewritten canonically, for example "LIB" becomes "stlib".
bool binTypeCheck(Str& type) {
  if (type.empty()) return true;
  if (const std::optional<BinType> t = binTypeOf(type)) {
    type = Str(binTypeText(*t));
    return true;
  }
  // A refused type is shown as it was compared.
  for (char& c : type) c = static_cast<char>(toLower(static_cast<unsigned char>(c)));
  return false;
}

namespace {

// The project's binary type in TYPE, canonical; on a failure (logged) TYPE
// holds the text refused.
bool checkProjBinType(Str& type) {
  ConfigState& cs = configState();
  type = cs.vars.lookup("PROJ_BIN_TYPE");
  if (!binTypeCheck(type)) {
    logMsg(kError, "Wrong PROJ_BIN_TYPE '%s'", type.c_str());
    return false;
  }
  // The name's type is checked on a copy, because binTypeCheck rewrites in place. A name type that
  // fails the check is ignored without a message.
  Str fromName = cs.paths.binTypeFromName;
  if (!fromName.empty() && binTypeCheck(fromName)) {
    // This is a conflict only when both are set and differ after canonicalising. For example,
    // "exe" set against "lib" from the name becomes 'exe' versus 'stlib'.
    if (!type.empty() && type != fromName) {
      logMsg(kError, "Wrong PROJ_BIN_TYPE '%s', expect '%s' : project conf file '%s'", type.c_str(),
             fromName.c_str(), cs.paths.projConfPath.c_str());
      return false;
    }
    if (type.empty()) type = fromName;
  }
  if (type.empty()) type = "phony";
  return true;
}

// checkProjBinType, keeping the result as the project's binary type.
bool storeProjBinType(ProjectState& project, Str& type) {
  const bool ok = checkProjBinType(type);
  // On failure the stored type is cleared, so an earlier type does not survive a bad one.
  project.projBinType = ok ? binTypeOf(type) : std::nullopt;
  return ok;
}

// A binary name the project file chose becomes a file name and a list item:
// it must be one name.
bool settleBinName() {
  ConfigState& cs = configState();
  Str name = cs.vars.lookup("PROJ_BIN_NAME");
  if (name.empty()) return true;
  // The name is expanded before checking, so "${BASE}" is checked as "kv". A name that expands to
  // nothing fails.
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
  // The expanded name is stored, so projBinName and PROJ_BIN_FILE see the final text.
  return cs.vars.set("PROJ_BIN_NAME", name);
}

}  // namespace

bool projBinTypeCheck(ProjectState& project) {
  Str type;
  return storeProjBinType(project, type);
}

bool settleProjBinType(ProjectState& project) {
  ConfigState& cs = configState();
  Str type;
  const bool typeOk = storeProjBinType(project, type);
  // The variable is set even on failure, holding the text that was refused.
  cs.vars.set("PROJ_BIN_TYPE", type);
  if (!typeOk) {
    logMsg(kError, "Wrong PROJ_BIN_TYPE '%s' : project conf file '%s'", type.c_str(),
           cs.paths.projConfPath.c_str());
    return false;
  }
  if (!settleBinName()) return false;
  // Reached only when the type check succeeded, so projBinType holds a value here.
  cs.vars.set("PROJ_BIN_FILE", binFileName(projBinName(), *project.projBinType));
  return true;
}

Str projBinName() {
  VarStore& vars = configState().vars;
  const Str name = vars.lookup("PROJ_BIN_NAME");
  return name.empty() ? vars.lookup("PROJ_NAME") : name;
}

Str projDeployName(const ProjectState& project) {
  const std::optional<BinType>& type = project.projBinType;
  // With PROJ_NAME "kvstore-1.20" and PROJ_BIN_NAME "kv", a library deploys as "kv" and a program
  // as "kvstore-1.20".
  return type && isLibrary(*type) ? projBinName() : configState().vars.lookup("PROJ_NAME");
}

// With base "core": Exe gives "core", StLib gives "libcore.a", ShLib gives "libcore.so", and both
// phony kinds give "..phony".
Str binFileName(std::string_view base, BinType type) {
  switch (type) {
    case BinType::Exe:
      return Str(base);
    case BinType::StLib:
      return "lib" + Str(base) + ".a";
    case BinType::ShLib:
      return "lib" + Str(base) + ".so";
    case BinType::Phony:
    case BinType::PhLib:
      break;
  }
  return "..phony";
}
