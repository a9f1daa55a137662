#include "config/conf_eval.h"

#include <algorithm>

#include "config/conf_commands.h"
#include "config/config_state.h"
#include "config/setting_check.h"
#include "fs/fs_query.h"
#include "jobs/process.h"
#include "log/logger.h"
#include "patterns/path_expand.h"
#include "runtime/char_class.h"
#include "runtime/list.h"
#include "runtime/path_text.h"
#include "runtime/text.h"
#include "runtime/text_file.h"

namespace {

// Includes nest by recursion; a chain this deep can only be a runaway.
constexpr size_t kMaxIncludeDepth = 200;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// A configuration text ends at its first NUL byte, as a C text would: what
// follows is not configuration, and a NUL inside a value would cut every
// path or command made from it. A UTF-8 byte-order mark, which some editors
// put at the start, is no part of the first line.
void prepareText(Str& text) {
  const size_t nul = text.find('\0');
  if (nul != Str::npos) text.resize(nul);
  if (text.starts_with(kUtf8Bom)) text.erase(0, kUtf8Bom.size());
}

void addError(Str& errors, const Str& line) {
  errors += line;
  errors.push_back('\n');
}

// Where a logical line stands in FILE: one physical line, or several when a
// quote kept it open.
void addPlace(Str& errors, const Str& file, int64_t first, int64_t last) {
  if (file.empty()) return;
  if (first <= 0 || first >= last)
    addError(errors, "    at line " + std::to_string(last) + " of '" + file + "'");
  else
    addError(errors, "    at lines " + std::to_string(first) + " to " + std::to_string(last) +
                         " of '" + file + "'");
}

// An include whose file name comes from a setting (".../${S_COMPILER}.conf")
// fails for a value the configuration has no file for: the setting is named
// with the values it has files for, and with the place that set it.
void explainIncludeSetting(std::string_view raw, EvalContext& ctx) {
  ConfLine unexpanded;
  parseConfLine(raw, ctx.mode, unexpanded);
  if (unexpanded.kind != LineKind::Include) return;
  const Str& path = unexpanded.value;
  const size_t slash = path.rfind('/');
  if (slash == Str::npos) return;
  const std::string_view base = std::string_view(path).substr(slash + 1);
  const size_t dollar = base.find('$');
  if (dollar == Str::npos || base.find('$', dollar + 1) != Str::npos) return;
  const bool braced = base.substr(dollar + 1).starts_with("{");
  const size_t start = dollar + (braced ? 2 : 1);
  size_t end = start;
  while (end < base.size() && isWord(base[end])) ++end;
  if (end == start || !isWord1(base[start]) || (braced && (end >= base.size() || base[end] != '}')))
    return;
  const Str name(base.substr(start, end - start));
  const Str prefix(base.substr(0, dollar)), suffix(base.substr(braced ? end + 1 : end));
  Str dir = path.substr(0, slash);
  if (!expandVars(ctx.vars, dir)) return;
  StrVec found, values;
  expandPathPatterns(dir + "/" + prefix + "*" + suffix, found);
  for (const Str& f : found) {
    const Str file = pathBase(f);
    if (file.size() > prefix.size() + suffix.size() && isKind(f, FileKind::File))
      values.push_back(file.substr(prefix.size(), file.size() - prefix.size() - suffix.size()));
  }
  addError(ctx.errors, name + ": unknown value '" + ctx.vars.lookup(name) + "'; known values: " +
                           (values.empty() ? Str("none") : joinVec(values, ' ')));
  const auto& elsewhere = configState().assigned.elsewhere;
  if (auto it = elsewhere.find(name); it != elsewhere.end())
    addError(ctx.errors, "    set at line " + std::to_string(it->second.line) + " of '" +
                             it->second.file + "'");
}

// The include rule: the text of LINE's path, or false with a message.
bool readInclude(const ConfLine& line, EvalContext& ctx, Str& text, bool& skip) {
  const Str& path = line.value;
  skip = false;
  text.clear();
  if (line.includeKind == '-' && !isKind(path, FileKind::File)) {
    skip = true;
    return true;
  }
  if (ctx.chain != nullptr &&
      std::find(ctx.chain->begin(), ctx.chain->end(), path) != ctx.chain->end()) {
    addError(ctx.errors, "Cannot include already used file '" + path + "'");
    return false;
  }
  if (ctx.chain != nullptr && ctx.chain->size() >= kMaxIncludeDepth) {
    addError(ctx.errors, "Cannot include '" + path + "': includes nested too deep");
    return false;
  }
  // Only regular files: a device or a FIFO named by mistake would never end.
  if (!isKind(path, FileKind::File) || !readTextFile(path, text)) {
    if (line.includeKind == '-') return true;
    addError(ctx.errors, "Cannot include '" + path + "'");
    return false;
  }
  prepareText(text);
  if (!text.empty() && text.back() != '\n' && text.back() != '\r') text.push_back('\n');
  return true;
}

// One parsed line: include, callback, assignment or command. False ends the Eval.
bool dispatch(ConfLine& line, EvalContext& ctx) {
  if (line.kind == LineKind::Include) {
    Str text;
    bool skip = false;
    line.handled = true;
    line.result = readInclude(line, ctx, text, skip);
    if (line.result && !skip) {
      line.result = Eval(text, ctx, line.value);
      if (ctx.chain != nullptr && !ctx.chain->empty() && ctx.chain->back() == line.value)
        ctx.chain->pop_back();
    }
    return line.result;
  }
  if (!line.handled && ctx.callback) ctx.callback(line, ctx.vars, ctx.evalName, ctx.errors);
  if (!line.handled && line.isAssignment) {
    line.handled = true;
    line.result = ctx.vars.assignOp(line.name, line.op, line.value, ctx.errors);
  }
  if (!line.handled && line.kind == LineKind::Command)
    runConfCommand(line, ctx.vars, ctx.evalName, ctx.errors);
  return line.handled && line.result && line.name != "__cmd_error__";
}

}  // namespace

bool Eval(std::string_view text, EvalContext& ctx, const Str& file) {
  if (!file.empty() && ctx.chain != nullptr) {
    if (std::find(ctx.chain->begin(), ctx.chain->end(), file) != ctx.chain->end()) {
      addError(ctx.errors,
               "Cannot Eval(" + Str(ctx.evalName) + ") already used file '" + file + "'");
      return false;
    }
    ctx.chain->push_back(file);
  }
  if (!file.empty() && ctx.evaluated != nullptr) ctx.evaluated->push_back(file);
  if (text.empty()) return true;

  size_t pos = 0;
  int64_t lineNo = 0, firstLineNo = 0;
  Str raw;
  bool incomplete = false;
  while (readLogicalLine(text, pos, lineNo, ctx.mode, raw, incomplete, &firstLineNo)) {
    if (incomplete) {
      // The quote swallowed every line after it: only where it opened helps.
      addError(ctx.errors, "Quote left open >" + raw.substr(0, raw.find('\n')) + "<");
      addPlace(ctx.errors, file, 0, firstLineNo);
      return false;
    }
    if (raw.find_first_not_of(" \t\r\n") == Str::npos) continue;
    Str expanded = raw;
    if (!expandVars(ctx.vars, expanded)) {
      addError(ctx.errors, "Eval(vars) failed >" + raw + "<");
      return false;
    }
    ConfLine line;
    if (!parseConfLine(expanded, ctx.mode, line)) {
      addError(ctx.errors, "Parse(" + Str(ctx.evalName) + ") failed >" + expanded + "<");
      addPlace(ctx.errors, file, firstLineNo, lineNo);
      return false;
    }
    if (!dispatch(line, ctx)) {
      addError(ctx.errors, file + ": Eval(" + Str(ctx.evalName) + ") failed >" + expanded + "<");
      addPlace(ctx.errors, file, firstLineNo, lineNo);
      if (line.kind == LineKind::Include && !isKind(line.value, FileKind::File))
        explainIncludeSetting(raw, ctx);
      return false;
    }
    if (line.isAssignment && ctx.onAssign && !file.empty())
      ctx.onAssign(line.name, file, firstLineNo);
    ctx.errors.clear();
    if (interrupted()) {
      addError(ctx.errors, "Interrupted after >" + expanded + "<");
      return false;
    }
  }
  return !incomplete;
}

bool UsedConfFiles::add(const Str& path) {
  const FileInfo info = readInfo(path);
  if (!files.emplace(path, info).second) return false;
  newestMtime = std::max(newestMtime, static_cast<int64_t>(info.targetMtime));
  return true;
}

bool readConfFile(const Str& path) {
  ConfigState& cs = configState();
  if (!cs.used.add(path)) {
    logMsg(kError, "Already used conf file '%s' ...", path.c_str());
    return false;
  }
  logTrace('c', "Read conf file '%s' ...", path.c_str());
  Str text;
  if (!readTextFile(path, text)) {
    logMsg(kError, "Read conf file '%s' ...", path.c_str());
    return false;
  }
  prepareText(text);
  Str errors;
  StrVec chain, evaluated;
  EvalContext ctx{cs.vars, "conf", confFileCallback, errors,
                  "L",     &chain, &evaluated,       noteAssignedSetting};
  const bool ok = Eval(text, ctx, path);
  for (const Str& f : evaluated) cs.used.add(f);
  size_t pos = 0;
  Str message;
  while (nextLine(errors, pos, message)) logText(kError, message);
  if (!ok || !errors.empty()) {
    logMsg(kError, "Errors in '%s'", path.c_str());
    return false;
  }
  logTrace('c', "Read conf file '%s' ... ok", path.c_str());
  return true;
}
