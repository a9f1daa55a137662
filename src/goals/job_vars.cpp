#include "goals/job_vars.h"

#include "config/config_state.h"
#include "goals/goals_state.h"
#include "runtime/list.h"
#include "runtime/path_text.h"
#include "runtime/text.h"

namespace {

// Variables whose values come from the names of the tree's directories and
// files: a command gets each as one word, so that a name can never split a
// command or run one.
constexpr std::string_view kTreePaths =
    "PROJ_DIR|PROJ_BUILD_DIR|PROJ_TOUCH_DIR|PROJ_DEPLOY_DIR|PROJ_NAME|PROJ_BIN_FILE|PROJ_BIN_NAME|"
    "S_DEPLOY_DIR|CONF_MAIN_DIR|CONF_TREE_DIR";

Str nameWithoutLastExt(const Str& file) {
  const size_t dot = file.rfind('.');
  return dot == Str::npos ? file : file.substr(0, dot);
}

Str nameWithoutAnyExt(const Str& file) {
  const size_t dot = file.find('.');
  return dot == Str::npos ? file : file.substr(0, dot);
}

// ITEMS as the shell must read them where CONTEXT stands: separate quoted
// words in plain text, one escaped text inside double quotes.
void insertQuoted(const StrVec& items, ShellContext context, Str& out) {
  bool first = true;
  for (const Str& item : items) {
    if (!first) out.push_back(' ');
    first = false;
    out += context == ShellContext::Plain ? shellWord(item) : shellInDoubleQuotes(item);
  }
}

}  // namespace

JobVars makeJobVars(const StrVec& inputs, const Str& out, const Str& arch, const Str& binName,
                    const Str& binFile) {
  JobVars v;
  StrVec& dirs = v["IN_DIR"];
  StrVec& files = v["IN_FILE"];
  StrVec& names = v["IN_NAME"];
  StrVec& namesOnly = v["IN_NAMEONLY"];
  for (const Str& in : inputs) {
    Str dir, file;
    pathSplit(in, dir, file);
    pathStripTrailing(dir);
    dirs.push_back(dir);
    files.push_back(file);
    names.push_back(nameWithoutLastExt(file));
    namesOnly.push_back(nameWithoutAnyExt(file));
  }
  v["IN_OBJECTS"] = inputs;
  v["IN_PATH"] = inputs;
  v["ARCH_NAME"] = {arch};
  if (!binName.empty()) {
    v["ARCH_BIN_NAME"] = {binName};
    v["ARCH_BIN_FILE"] = {binFile};
  }
  Str outDir, outFile;
  pathSplit(out, outDir, outFile);
  pathStripTrailing(outDir);
  v["OUT_TARGET"] = {out};
  v["OUT_PATH"] = {out};
  v["OUT_DIR"] = {outDir};
  v["OUT_FILE"] = {outFile};
  v["OUT_NAME"] = {nameWithoutLastExt(outFile)};
  v["OUT_NAMEONLY"] = {nameWithoutAnyExt(outFile)};
  return v;
}

Str expandForShell(std::string_view tmpl, const JobVars& job, bool colours) {
  VarStore& store = configVars();
  const VarInserter insert = [&](std::string_view name, ShellContext context, Str& out) {
    if (name == kColourFlagsVar) return !colours;  // nothing, or the value as written
    if (auto it = job.find(name); it != job.end()) {
      insertQuoted(it->second, context, out);
      return true;
    }
    // A step line after a job function sees the last job's variables, as
    // quoted as in the job's own command while the store still holds them.
    const JobVars& last = goalsState().lastJobVars;
    if (auto it = last.find(name); it != last.end()) {
      Str value;
      if (store.get(name, value) && value == joinVec(it->second, ' ')) {
        insertQuoted(it->second, context, out);
        return true;
      }
    }
    if (!inList(name, kTreePaths)) return false;
    Str value;
    if (!store.get(name, value)) return true;
    insertQuoted({value}, context, out);
    return true;
  };
  Str cmd(tmpl);
  expandVars(store, cmd, {}, &insert);
  return cmd;
}

void publishJobVars(const JobVars& vars) {
  VarStore& store = configVars();
  for (const auto& [name, items] : vars) store.set(name, joinVec(items, ' '));
  goalsState().lastJobVars = vars;
}
