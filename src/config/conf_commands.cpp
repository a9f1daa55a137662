#include "config/conf_commands.h"

#include <cstdio>

#include "config/config_state.h"
#include "config/environment.h"
#include "config/restore_links.h"
#include "fs/fs_change.h"
#include "jobs/process.h"
#include "log/logger.h"
#include "log/progress.h"
#include "runtime/char_class.h"
#include "runtime/list.h"
#include "runtime/number.h"
#include "runtime/text.h"

extern char** environ;

namespace {

// The variable names that are no longer used; none in this system.
constexpr std::string_view kObsoleteNames = "";

void addError(Str& errors, const Str& line) {
  errors += line;
  errors.push_back('\n');
}

// The command's arguments: its line without the name, trimmed.
std::string_view argumentsOf(const ConfLine& line) {
  std::string_view v = line.value;
  if (v.starts_with(line.name)) v.remove_prefix(line.name.size());
  return trimBoth(v, " \t\r\n");
}

bool putLine(std::string_view text) {
  clearProgressLine();
  // An empty view may carry a null pointer, which fwrite must not get.
  const bool ok =
      (text.empty() || std::fwrite(text.data(), 1, text.size(), stdout) == text.size()) &&
      std::fputc('\n', stdout) != EOF;
  return std::fflush(stdout) == 0 && ok;
}

bool patternMatches(std::string_view pattern, std::string_view name) {
  if (!pattern.empty() && pattern.back() == '*')
    return name.starts_with(pattern.substr(0, pattern.size() - 1));
  return pattern == name;
}

StrVec dumpPatterns(std::string_view patterns) {
  StrVec out;
  size_t pos = 0;
  Str p;
  while (nextItem(patterns, pos, p, " \t\r\n|")) out.push_back(p);
  if (out.empty()) out.push_back("*");
  return out;
}

bool dumpHeader(std::string_view title, std::string_view patterns) {
  return putLine(">> " + Str(title) + " \"" + Str(patterns) + "\" >> ");
}

bool dumpFooter(std::string_view title, long long count, std::string_view patterns) {
  return putLine("<< " + Str(title) + " [" + std::to_string(count) + "] \"" + Str(patterns) +
                 "\" <<");
}

bool isNumber(std::string_view v) {
  size_t i = 0;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
  bool digits = false, dot = false;
  for (; i < v.size(); ++i) {
    if (isDigit(v[i])) {
      digits = true;
    } else if (v[i] == '.' && !dot) {
      dot = true;
    } else {
      return false;
    }
  }
  return digits;
}

// `run` of configuration files: "[--rcc|--ret-code-change MAPPING] COMMAND".
bool runWithMapping(const ConfLine& line, Str& errors) {
  std::string_view args = argumentsOf(line);
  Str mapping;
  size_t pos = 0;
  Str word;
  if (nextWord(args, pos, word) && (word == "--rcc" || word == "--ret-code-change")) {
    if (nextWordUnquoted(args, pos, mapping)) args = trimStart(args.substr(pos), " \t");
  }
  const int code = mapReturnCode(mapping, runShell(args));
  if (code == 0) return true;
  addError(errors, "run failed: '" + line.value + "'");
  return false;
}

bool varsVerifyObsolete(VarStore& vars, Str& errors) {
  if (kObsoleteNames.find(' ') != std::string_view::npos) {
    addError(errors, "init obsolete names");
    return false;
  }
  Str listed;
  long long count = 0;
  size_t pos = 0;
  Str name;
  while (nextItem(kObsoleteNames, pos, name)) {
    const Str* v = vars.find(name);
    if (v == nullptr || v->empty()) continue;
    ++count;
    listed += "  " + name + "='" + *v + "'\n";
  }
  if (count == 0) return true;
  errors += ">> List of obsolete variables >>\n" + listed + "<< List of obsolete variables << [" +
            std::to_string(count) + "]\n";
  return false;
}

}  // namespace

bool exportVariables(std::string_view args, VarStore& vars, Str& errors) {
  const size_t eq = args.find('=');
  if (eq == std::string_view::npos) {
    size_t pos = 0;
    Str name;
    while (nextItem(args, pos, name, " \t")) {
      if (!vars.setAndExport(name, vars.lookup(name))) return false;
    }
    return true;
  }
  std::string_view name = args.substr(0, eq);
  Str op = "=";
  if (!name.empty() && std::string_view(":/%+-").find(name.back()) != std::string_view::npos) {
    op = Str(1, name.back()) + "=";
    name.remove_suffix(1);
  }
  name = trimBoth(name, " \t");
  std::string_view value = trimBoth(args.substr(eq + 1), " \t\r\n");
  bool identifier = !name.empty() && isWord1(name[0]);
  for (char c : name) identifier = identifier && isWord(c);
  const bool quoted =
      value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0];
  if (!identifier || !(quoted || isNumber(value))) {
    addError(errors, "Wrong syntax '" + Str(args) + "'");
    return false;
  }
  if (quoted) value = value.substr(1, value.size() - 2);
  return vars.assignOp(name, op, value, errors) && vars.exportVar(name);
}

int mapReturnCode(std::string_view mapping, int code) {
  const auto decimal = [](std::string_view t) -> std::optional<int32_t> {
    const std::string_view digits = t.starts_with('-') || t.starts_with('+') ? t.substr(1) : t;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
      return std::nullopt;
    return parseInt32(t);
  };
  size_t pos = 0;
  Str item;
  while (nextItem(mapping, pos, item, ",")) {
    const size_t eq = item.find('=');
    if (eq == Str::npos) break;
    const std::string_view oldText = std::string_view(item).substr(eq + 1);
    const auto newCode = decimal(std::string_view(item).substr(0, eq));
    const auto oldCode = oldText == "*" ? std::optional<int32_t>(code) : decimal(oldText);
    // A malformed item ends the mapping; the items before it still counted.
    if (!newCode || !oldCode) break;
    if (*oldCode == code) return *newCode;
  }
  return code;
}

bool varsDump(VarStore& vars, std::string_view patterns, std::string_view title) {
  bool ok = dumpHeader(title, patterns);
  long long count = 0;
  for (const Str& p : dumpPatterns(patterns)) {
    for (const auto& [name, value] : vars.all()) {
      if (!patternMatches(p, name)) continue;
      ok = putLine("  " + name + "='" + value + "'") && ok;
      ++count;
    }
  }
  return dumpFooter(title, count, patterns) && ok;
}

bool envVarsDump(std::string_view patterns, std::string_view title) {
  bool ok = dumpHeader(title, patterns);
  long long count = 0;
  for (const Str& p : dumpPatterns(patterns)) {
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
      const std::string_view entry = *e;
      if (!patternMatches(p, entry.substr(0, entry.find('=')))) continue;
      ok = putLine("  " + Str(entry)) && ok;
      ++count;
    }
  }
  return dumpFooter(title, count, patterns) && ok;
}

void confFileCallback(ConfLine& line, VarStore& vars, std::string_view, Str& errors) {
  if (line.isAssignment && line.name == "LS_RESTORE_LINKS") {
    line.handled = true;
    line.result = vars.assignOp(line.name, line.op, line.value, errors);
    addRestoreLinks(vars.lookup("LS_RESTORE_LINKS"));
    Str dir = vars.lookup("CONF_MAIN_DIR");
    if (applyRestoreLinks(dir)) vars.set("CONF_MAIN_DIR", dir);
    dir = vars.lookup("PROJ_DIR");
    if (applyRestoreLinks(dir)) vars.set("PROJ_DIR", dir);
    return;
  }
  if (line.kind != LineKind::Command) return;
  if (logThreshold() > 0 && inList(line.name, "echo|varsDump|envVarsDump")) {
    line.handled = line.result = true;
    return;
  }
  if (line.name == "varsVerifyObsolete") {
    line.handled = true;
    line.result = varsVerifyObsolete(vars, errors);
  } else if (line.name == "run") {
    line.handled = true;
    configState().ranCommand = true;
    line.result = runWithMapping(line, errors);
  }
}

bool runConfCommand(ConfLine& line, VarStore& vars, std::string_view, Str& errors) {
  const std::string_view args = argumentsOf(line);
  const Str& name = line.name;
  line.handled = true;
  // What these do is not in any file: a run that did it cannot be skipped
  // by reading a proof.
  if (inList(name, "echo|varsDump|envVarsDump|run|runOk")) configState().ranCommand = true;
  if (name == "echo") {
    putLine(args);
    line.result = true;
  } else if (name == "export") {
    line.result = exportVariables(args, vars, errors);
  } else if (name == "varsDump") {
    varsDump(vars, args, "varsDump");
    line.result = true;
  } else if (name == "envVarsDump") {
    envVarsDump(args, "envVarsDump");
    line.result = true;
  } else if (name == "envVarsClearExcept") {
    line.result = envVarsClearExcept(args);
  } else if (name == "cd" || name == "chdir") {
    line.result = changeDir(args);
    if (!line.result) addError(errors, "chdir failed '" + line.value + "'");
  } else if (name == "run") {
    line.result = runShell(args) == 0;
    if (!line.result) addError(errors, "run failed '" + line.value + "'");
  } else if (name == "runOk") {
    runShell(args);
    line.result = true;
  } else {
    // __cmd_error__ and every unknown name.
    line.handled = name == "__cmd_error__";
    line.result = false;
    addError(errors, "Unknown command '" + name + "'");
  }
  return line.result;
}
