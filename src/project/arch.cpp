#include "project/arch.h"

#include "config/config_state.h"
#include "log/logger.h"
#include "patterns/wildcard.h"
#include "project/bin_type.h"
#include "project/project_state.h"
#include "runtime/list.h"
#include "runtime/path_text.h"
#include "runtime/text.h"

namespace {

Str withDot(const Str& ext) {
  return ext.starts_with('.') ? ext : "." + ext;
}

}  // namespace

Str varLangArch(std::string_view stem, std::string_view lang, std::string_view arch,
                std::string_view def) {
  const Str s(stem), l(lang), a(arch);
  for (const Str& name : {s + "_LANG_" + l + "_ARCH_" + a, s + "_ARCH_" + a, s + "_LANG_" + l, s}) {
    Str v = configVars().lookup(name);
    if (!v.empty()) return v;
  }
  return Str(def);
}

Str varArchOrPlain(std::string_view stem, std::string_view arch, std::string_view def) {
  Str v = configVars().lookup(Str(stem) + "_ARCH_" + Str(arch));
  if (v.empty()) v = configVars().lookup(stem);
  return v.empty() ? Str(def) : v;
}

Str varAllParts(std::string_view stem, std::string_view lang, std::string_view arch) {
  const Str s(stem);
  Str out;
  for (const Str& name : {s + "_LANG_" + Str(lang), s + "_ARCH_" + Str(arch), s,
                          s + "_OS_" + configVars().lookup("OS_NAME")})
    listJoin(out, configVars().lookup(name), ' ');
  return out;
}

Str binTypeSuffix(BinType binType) {
  switch (binType) {
    case BinType::Exe:
      return "_EXE";
    case BinType::StLib:
      return "_STATIC_LIB";
    case BinType::ShLib:
      return "_SHARED_LIB";
    case BinType::Phony:
    case BinType::PhLib:
      break;
  }
  return "_PHONY";
}

Str binTypeVar(std::string_view stem, std::string_view lang, std::string_view arch, BinType binType,
               std::string_view def) {
  return varLangArch(Str(stem) + binTypeSuffix(binType), lang, arch, def);
}

Str objectPathOf(const ProjectState& project, std::string_view dir, std::string_view source) {
  return pathJoin(dir, pathBase(source) + project.objExtDot);
}

Str depFilePathOf(const ProjectState& project, std::string_view output) {
  return Str(output) + project.depExtDot;
}

Str archBinName(const ProjectState& project, std::string_view name, std::string_view arch) {
  if (arch == project.mainArch) return Str(name);
  return Str(name) + "-" + Str(arch);
}

Str archBinType(const ProjectState& project, std::string_view arch) {
  Str t = configVars().lookup("PROJ_BIN_TYPE_ARCH_" + Str(arch));
  if (t.empty() && arch == project.mainArch) t = configVars().lookup("PROJ_BIN_TYPE");
  return t;
}

bool initArchList(ProjectState& p) {
  Str list = configVars().lookup("LS_ARCH");
  normaliseSeparators(list, " \t\r\n|");
  if (list.empty()) {
    list = "_";
    configVars().set("LS_ARCH", list);
    logMsg(kInfo, "Using arch list default '%s'", list.c_str());
  }
  if (p.scanRecCount >= 2 && list != p.archList) {
    logMsg(kError, "not supported: changed arch list from '%s' to '%s'", p.archList.c_str(),
           list.c_str());
    return false;
  }
  const StrVec names = splitItems(list, " ");
  if (!p.archs.empty() && p.archs.size() != names.size()) {
    logMsg(kError, "not supported: changed arch list");
    logMsg(kError, "pre-alloc for arch");
    return false;
  }
  p.archList = list;
  p.archNames = names;
  p.archs.resize(names.size());
  p.mainArch = names.empty() ? Str() : names.front();
  p.lang = configVars().lookup("S_LANG");
  p.depExt = configVars().lookup("S_DEP_EXTENSION");
  if (p.depExt.empty()) p.depExt = "dep";
  p.depExtDot = withDot(p.depExt);
  p.objExt = configVars().lookup("S_OBJ_EXTENSION");
  if (p.objExt.empty()) p.objExt = "o";
  p.objExtDot = withDot(p.objExt);
  return true;
}

namespace {

bool archTypeOf(const ProjectState& p, int64_t index, const Str& name, BinType& type) {
  const Str text = configVars().lookup("PROJ_BIN_TYPE_ARCH_" + name);
  if (text.empty()) {
    type = p.projBinType.value_or(BinType::Phony);
    return true;
  }
  const std::optional<BinType> checked = binTypeOf(text);
  if (index == 0) {
    if (checked && checked == p.projBinType) {
      type = *checked;
      return true;
    }
    const Str projText = p.projBinType ? Str(binTypeText(*p.projBinType)) : Str();
    logMsg(kError,
           "For main arch '%s', defined PROJ_BIN_TYPE_ARCH_%s='%s' differ from PROJ_BIN_TYPE='%s'",
           name.c_str(), name.c_str(), text.c_str(), projText.c_str());
    return false;
  }
  if (!checked) {
    logMsg(kError, "Unknown PROJ_BIN_TYPE_ARCH_%s '%s'", name.c_str(), text.c_str());
    return false;
  }
  type = *checked;
  return true;
}

// The architecture's own choice of main sources. With neither pattern list
// set, every main source of the project is taken (the lists then admit all);
// a library leaves out what WP_SRC_NOT_BIN_LIB names either way.
void selectArchSources(const ProjectState& p, ArchRecord& rec) {
  const Str yes = configVars().lookup("WP_SRC_MAIN_YES_ARCH_" + rec.name);
  Str no = configVars().lookup("WP_SRC_MAIN_NOT_ARCH_" + rec.name);
  if (isLibrary(rec.binType)) listJoin(no, configVars().lookup("WP_SRC_NOT_BIN_LIB"), '|');
  rec.srcMain.clear();
  for (const Str& src : p.srcMain)
    if (wpAllowByDirs(src, yes, no)) rec.srcMain.push_back(src);
}

}  // namespace

bool initArch(ProjectState& p, int64_t index) {
  if (index < 0 || index >= static_cast<int64_t>(p.archs.size())) {
    logMsg(kError, "wrong arch idx %lli", static_cast<long long>(index));
    return false;
  }
  ArchRecord& rec = p.archs[static_cast<size_t>(index)];
  rec = ArchRecord{};
  rec.used = true;
  rec.name = p.archNames[static_cast<size_t>(index)];
  if (!archTypeOf(p, index, rec.name, rec.binType)) return false;
  const Str typeText(binTypeText(rec.binType));
  configVars().set("PROJ_BIN_TYPE_ARCH_" + rec.name, typeText);
  logMsg(kDebug, "PROJ_BIN_TYPE_ARCH_%s '%s'", rec.name.c_str(), typeText.c_str());
  selectArchSources(p, rec);
  return true;
}
