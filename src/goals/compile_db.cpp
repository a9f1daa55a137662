#include "goals/compile_db.h"

#include <map>

#include "config/config_state.h"
#include "fs/fs_change.h"
#include "fs/fs_query.h"
#include "goals/command_words.h"
#include "goals/goals_state.h"
#include "log/logger.h"
#include "project/project_state.h"
#include "project/save_vars.h"
#include "project/state_file.h"
#include "project/work_dirs.h"
#include "runtime/json_text.h"
#include "runtime/list.h"
#include "runtime/path_text.h"

namespace {

// Every entry line begins with its output, so that the entries of one
// output can be found again without reading JSON back.
constexpr std::string_view kEntryStart = "{\"output\":";

// The JSON string that begins LINE after kEntryStart (the output), or empty
// for a line that is no entry.
std::string_view entryKey(std::string_view line) {
  if (!line.starts_with(kEntryStart) || line.size() <= kEntryStart.size() ||
      line[kEntryStart.size()] != '"')
    return {};
  for (size_t i = kEntryStart.size() + 1; i < line.size(); ++i) {
    if (line[i] == '\\')
      ++i;
    else if (line[i] == '"')
      return line.substr(kEntryStart.size(), i + 1 - kEntryStart.size());
  }
  return {};
}

// The entry lines of the state file PATH, by output.
void readEntries(const Str& path, std::map<Str, Str>& entries) {
  Str text;
  if (!readStateFile(path, text)) return;
  size_t pos = 0;
  Str line;
  while (nextLine(text, pos, line)) {
    const std::string_view key = entryKey(line);
    if (!key.empty()) entries.emplace(Str(key), line);
  }
}

Str entriesText(const std::map<Str, Str>& entries) {
  Str text;
  for (const auto& entry : entries) text += entry.second + "\n";
  return text;
}

// The database at the top of the tree, linked from the project directory
// where clangd looks for it. A file of that name that is no link is the
// user's (or another tool's) and stays.
void linkFromProjectDir(const Str& projectDir, const Str& database) {
  const Str link = pathJoin(projectDir, kCompileCommandsName);
  if (isLink(link)) {
    if (realPath(link) == realPath(database)) return;
    removePath(link);
  } else if (exists(link, false)) {
    logTrace('s', "Keeping '%s': no link of kilnworks; the compile commands are in '%s'",
             link.c_str(), database.c_str());
    return;
  }
  if (!makeSymlink(link, database))
    logMsg(kWarning, "Cannot link '%s' to '%s' | cwd: %s", link.c_str(), database.c_str(),
           currentDir().c_str());
}

// True when the merged entries at TREE_PATH (and DATABASE, when named) are
// there and no sub-project's merged entries are as new: nothing to merge.
bool mergedIsCurrent(const ProjectState& p, const Str& treePath, const Str& database) {
  const int64_t merged = mtimeOf(treePath);
  if (merged <= 0 || (!database.empty() && mtimeOf(database) <= 0)) return false;
  for (const auto& entry : p.subProjects)
    if (mtimeOf(pathJoin(buildDirOf(entry.first), kTreeCompileCommandsName)) >= merged)
      return false;
  return true;
}

}  // namespace

Str compileCommandEntry(std::string_view directory, std::string_view source,
                        std::string_view output, std::string_view command) {
  const std::vector<ShellWord> words = shellWords(command);
  bool simple = !words.empty() && words[0].commandStart;
  for (size_t i = 0; simple && i < words.size(); ++i)
    simple = !words[i].expands && (i == 0 || !words[i].commandStart);
  Str entry = Str(kEntryStart) + jsonString(output) + ",\"directory\":" + jsonString(directory) +
              ",\"file\":" + jsonString(source);
  if (simple && words[0].text.find('=') == Str::npos) {
    // A launcher is no compiler to a tool that reads the database.
    size_t first = 0;
    while (first + 1 < words.size() && isLauncher(words[first].text)) ++first;
    StrVec args;
    for (size_t i = first; i < words.size(); ++i) args.push_back(words[i].text);
    entry += ",\"arguments\":" + jsonStringArray(args);
  } else {
    entry += ",\"command\":" + jsonString(command);
  }
  return entry + "}";
}

void noteCompileCommand(const Str& source, const Str& output, const Str& command) {
  const Str entry = compileCommandEntry(currentDir(), source, output, command);
  goalsState().compileEntries[Str(entryKey(entry))] = entry;
}

bool writeCompileCommands(const ProjectState& p, bool top, bool complete) {
  const GoalsState& g = goalsState();
  const Str ownPath = pathJoin(p.paths.buildDir, kOwnCompileCommandsName);
  const Str treePath = pathJoin(p.paths.buildDir, kTreeCompileCommandsName);
  const Str database = pathJoin(p.paths.buildDir, kCompileCommandsName);
  if (g.compileEntries.empty() && !complete &&
      mergedIsCurrent(p, treePath, top ? database : Str())) {
    if (top) linkFromProjectDir(p.paths.projectDir, database);
    return true;  // a no-op reads no entry
  }
  std::map<Str, Str> own = g.compileEntries;
  if (!complete) readEntries(ownPath, own);  // emplace keeps this run's entries
  bool ok = true;
  if ((complete || !g.compileEntries.empty()) && !writeStateFile(ownPath, entriesText(own)))
    ok = false;
  std::map<Str, Str> tree = own;
  for (const auto& entry : p.subProjects)
    readEntries(pathJoin(buildDirOf(entry.first), kTreeCompileCommandsName), tree);
  if (!writeStateFile(treePath, entriesText(tree))) ok = false;
  if (!top) return ok;
  Str json = "[";
  const char* sep = "\n";
  for (const auto& entry : tree) {
    json += sep + entry.second;
    sep = ",\n";
  }
  json += "\n]\n";
  if (!writeStateFile(database, json)) return false;
  linkFromProjectDir(p.paths.projectDir, database);
  return ok;
}
