#include "driver/options.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "config/discovery.h"
#include "driver/app_state.h"
#include "driver/arg_expand.h"
#include "driver/help.h"
#include "fs/fs_query.h"
#include "log/logger.h"
#include "runtime/list.h"
#include "runtime/number.h"
#include "runtime/text.h"

namespace {

struct DebugRow {
  std::string_view alternatives;
  char letter;  // 0 for the rows with an effect of their own
  std::string_view meaning;
};

constexpr DebugRow kDebugRows[] = {
    {"cpIdata|-I|I", 'I', "copy the saved lists and cache info into ._idata_/ for reading"},
    {"opt|-o|o", 'o', "timing and decisions: jobs type, cores, elapsed times, why rebuilt"},
    {"cache|-C|C", 'C', "the cache result and the reference times of the rebuild decision"},
    {"conf|-c|c", 'c', "configuration files and settings as they are read"},
    {"vars|-v|v", 'v', "variables: evaluation, export, scan counts, duplicate libraries"},
    {"fn|-f|f", 'f', "(no effect)"},
    {"exec|-x|x", 'x', "every step command and its result"},
    {"Exec|-X|X", 'X', "(no effect)"},
    {"jobs|-j|j", 'j', "jobs: sub-project commands, programs run, the hang timeout"},
    {"goals|-g|g", 'g', "goals and the order of the sub-project builds"},
    {"steps|-s|s", 's', "steps and step functions: what is compiled, linked, copied or skipped"},
    {"deps|-d|d", 'd', "how the dependencies between projects are worked out"},
    {"prd|-D|D", 'D', "print the dependency maps, then stop"},
    {"cat", 0, "allow the internal command cat in steps"},
    {"-?|?", 0, "this list"},
};

// The letters with what each one shows, after the list itself.
void listDebugLetters() {
  logMsg(kInfo, "'-D' args: ? I o C c v f x X j g s d D cat ?");
  for (const DebugRow& row : kDebugRows) {
    const std::string_view word = row.alternatives.substr(0, row.alternatives.find('|'));
    const Str name = row.letter != 0 ? Str(1, row.letter) : Str(word);
    logMsg(kInfo, "  %-4s %-7s %.*s", name.c_str(), Str(word).c_str(),
           static_cast<int>(row.meaning.size()), row.meaning.data());
  }
}

void addGenerator(StrVec& list, const char* gen) {
  list.erase(std::remove(list.begin(), list.end(), gen), list.end());
  list.emplace_back(gen);
}

bool addGenerators(std::string_view arg) {
  StrVec& list = app().opts.generators;
  bool ok = true;
  size_t pos = 0;
  Str piece;
  while (nextItem(arg, pos, piece)) {
    if (piece == "--gen-all") {
      addGenerator(list, "--gen-brix");
      addGenerator(list, "--gen-make");
    } else if (piece == "--gen-brix" || piece == "--gen-bx") {
      addGenerator(list, "--gen-brix");
    } else if (piece == "--gen-make" || piece == "--gen-mk") {
      addGenerator(list, "--gen-make");
    } else {
      logMsg(kError, "Unknown generator arg '%s'", piece.c_str());
      ok = false;
    }
  }
  return ok;
}

void applyDebugWord(const Str& word) {
  RunOptions& o = app().opts;
  listJoin(o.childOptionTexts, "-D", ' ');
  listJoin(o.childOptionTexts, word, ' ');
  o.debugWords.insert(word);
  for (const DebugRow& row : kDebugRows) {
    if (!inList(word, row.alternatives)) continue;
    if (row.letter != 0) {
      o.debugLetters.set(static_cast<unsigned char>(row.letter));
      if (row.letter == 'D') o.printDeps = o.exitEarly = true;
    } else if (row.alternatives == "cat") {
      o.debugCat = true;
    } else {
      listDebugLetters();
      o.stop = true;
    }
  }
}

// Numbers that do not fit their field are refused, never wrapped.
template <class T>
bool readNumber(const Str& option, const Str& text, T& field) {
  const auto v = parseInteger(text);
  if (!v || *v < std::numeric_limits<T>::min() || *v > std::numeric_limits<T>::max()) {
    logMsg(kError, "Wrong number '%s' for '%s'", text.c_str(), option.c_str());
    return false;
  }
  field = static_cast<T>(*v);
  return true;
}

// Options that take the next argument as their value.
constexpr std::string_view kPendingOptions =
    "-C|--cd|-j|--jobs|--jwb|--jwe|--jweh|--jxbgf|-D|--debug|--";

bool applyPending(const Str& p, const Str& a, size_t recordedBefore) {
  RunOptions& o = app().opts;
  if (p == "-C" || p == "--cd") {
    o.recordedCmdLine.resize(recordedBefore);  // a change of directory is not repeated
    if (::chdir(a.c_str()) != 0) {
      logMsg(kError, "Cannot chdir to: %s", a.c_str());
      return false;
    }
    o.changedDir = true;
    logMsg(kDebug, "chdir %s", a.c_str());
    return true;
  }
  if (p == "-j" || p == "--jobs") {
    o.jobsOptionText = "-j " + a;
    return readNumber(p, a, o.jobsCount);
  }
  if (p == "--jwb" || p == "--jwe" || p == "--jweh") {
    o.jobsOptionText = p + " " + a;
    int64_t& wait = p == "--jwb" ? o.waitBeforeMs : p == "--jwe" ? o.waitEachMs : o.waitEachHangMs;
    return readNumber(p, a, wait);
  }
  if (p == "-D" || p == "--debug") applyDebugWord(a);
  return true;  // "--jxbgf" takes its file name, which only the entry point reads
}

void setInit(RunOptions& o, const Str& a, const char* confName) {
  o.initRequested = o.exitEarly = true;
  o.initOptionText = a;
  if (confName != nullptr) o.initConfName = confName;
}

// A new argument with no option pending; false for an unknown option.
bool applyArgument(const Str& a) {
  RunOptions& o = app().opts;
  if (a == "--init") {
    setInit(o, a, nullptr);
  } else if (a == "--init-tarn") {
    setInit(o, a, kDefaultProjConfName);
  } else if (a == "--init-kilnworks") {
    setInit(o, a, "kilnworks.conf");
  } else if (inList(a, "--iide|--info-ide")) {
    o.ideInfo = true;
  } else if (a.starts_with("--gen-")) {
    o.exitEarly = true;
    return addGenerators(a);
  } else if (inList(a, "--jn|--j0|--no-jobs")) {
    o.jobsCount = 1;
    o.jobsOptionText = "--jn";
  } else if (inList(a, "--jd|--jobs-default")) {
    o.jobsCount = 0;
    o.jobsOptionText = "--jd";
  } else if (inList(a, "-r|--recursive")) {
    o.nonRecursive = false;
  } else if (inList(a, "-.|--non-rec")) {
    o.nonRecursive = true;
  } else if (a == "--trace") {
    o.trace = true;
    listJoin(o.childOptionTexts, a, ' ');
  } else if (inList(a, "--sys|--sys-calls")) {
    o.systemCalls = true;
    listJoin(o.childOptionTexts, a, ' ');
  } else if (inList(a, "--bgc|--bgf|--bgp|--bgt")) {
    o.bgVariant = a;
  } else if (a == "--jxbgp") {
    // acted on by the entry point before any parsing
  } else if (a == "--exit") {
    o.exitEarly = true;
  } else if (inList(a, "-v|--verbose")) {
    o.verbosity = -1;
  } else if (inList(a, "-q|--quiet")) {
    o.verbosity = 3;
  } else if (inList(a, "-h|--help")) {
    o.stop = true;
    printHelp(app().driver.exeName);
  } else if (inList(a, "-V|--version")) {
    o.stop = true;
    printVersion();
  } else if (!a.starts_with("-")) {
    o.goals.push_back(a);
  } else {
    logMsg(kError, "Wrong option arg '%s', try --help", a.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool parseOptions(const StrVec& args, bool fromArgv) {
  RunOptions& o = app().opts;
  bool ok = true;
  Str pending;
  size_t recordedBefore = 0;  // length of the recorded line before the pending option
  for (const Str& a : args) {
    const size_t recordedNow = o.recordedCmdLine.size();
    if (fromArgv) o.recordedCmdLine += " " + shellQuote(a);
    if (pending == "--") {
      o.goals.push_back(a);
    } else if (!pending.empty()) {
      const Str p = std::exchange(pending, Str());
      if (!applyPending(p, a, recordedBefore)) {
        ok = false;
        if (p == "-C" || p == "--cd") return false;
      }
    } else if (inList(a, kPendingOptions)) {
      pending = a;
      recordedBefore = recordedNow;
    } else if (!applyArgument(a)) {
      ok = false;
    }
  }
  if (!pending.empty() && pending != "--") {
    logMsg(kError, "Unfinished arg '%s'", pending.c_str());
    return false;
  }
  return ok;
}

// The settings other subsystems keep for themselves.
void publishOptions() {
  AppState& a = app();
  const RunOptions& o = a.opts;
  setThreshold(o.verbosity);
  // A sub-project is prepared by a quiet child instance ("--exit -q"); its
  // parent shows what it wrote when it fails, so its errors are written.
  setErrorsAlwaysWritten(!a.driver.topLevel && o.exitEarly);
  setTraceSettings(o.verbosity < 0, o.debugLetters, o.debugWords);
  a.goals.systemCalls = o.systemCalls;
  a.goals.debugCat = o.debugCat;
  a.goals.nonRecursive = o.nonRecursive;
  a.goals.goalArgs = o.goals;
  a.goals.isTop = a.driver.topLevel;
}

bool parseEnvArgs(std::string_view text) {
  bool nonOption = false;
  StrVec expanded;
  bool ok = expandArgs(splitArgText(text), nonOption, expanded);
  ok = ok && parseOptions(expanded, false);
  publishOptions();
  if (!ok) logMsg(kError, "Wrong environment variable options");
  return ok;
}

bool parseArgv(int argc, const char* const* argv) {
  StrVec args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  bool nonOption = false;
  StrVec expanded;
  bool ok = expandArgs(args, nonOption, expanded);
  ok = ok && parseOptions(expanded, true);
  const RunOptions& o = app().opts;
  publishOptions();
  if (o.verbosity < 0) {
    logEmpty(kDebug);
    logMsg(kDebug, "exe & args: %s%s | cwd: %s", app().driver.exeName.c_str(),
           o.recordedCmdLine.c_str(), currentDir().c_str());
    logEmpty(kDebug);
  }
  if (ok && !app().jobs.buildFailed && logCount(kError) == 0) return true;
  logMsg(kError, "Wrong app arguments");
  return false;
}
