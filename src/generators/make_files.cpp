#include "generators/make_files.h"

#include "config/config_state.h"
#include "fs/fs_copy.h"
#include "fs/fs_query.h"
#include "log/logger.h"
#include "patterns/text_pattern.h"
#include "project/save_vars.h"
#include "runtime/char_class.h"
#include "runtime/list.h"
#include "runtime/path_text.h"
#include "runtime/text.h"
#include "runtime/text_file.h"

namespace {

// How much of a file is read to look for the marker line.
constexpr int64_t kForeignReadLimit = 33023;

struct Generator {
  std::string_view option, fileName, firstLine;
};

constexpr Generator kGenerators[] = {{"--gen-brix", "brix.brix", "#!brix -f"},
                                     {"--gen-make", "Makefile", "#!make -f"}};

// Names go into a text pattern as they are written: everything but letters
// and digits is escaped.
Str patternLiteral(std::string_view name) {
  Str out;
  for (char c : name) {
    if (!isAlnum(static_cast<unsigned char>(c))) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

Str markerPattern(std::string_view ownNames) {
  Str names;
  size_t pos = 0;
  Str name;
  while (nextItem(ownNames, pos, name, "|")) listJoin(names, patternLiteral(name), '|');
  return "# *Generat*: (" + names + ") --(*)";
}

Str ruleBlock(std::string_view goal, std::string_view exe) {
  const Str g(goal);
  return ".PHONY: " + g + "\n" + g + ":\n\t@" + Str(exe) + " " + g + "\n";
}

// Trailing blanks go, a run of empty lines keeps its first, and the text
// ends with its last non-empty line.
Str normalised(std::string_view text) {
  Str out;
  size_t pos = 0;
  Str line;
  bool lastEmpty = false;
  while (nextLine(text, pos, line)) {
    const std::string_view t = trimEnd(line, " \t");
    if (t.empty() && lastEmpty) continue;
    lastEmpty = t.empty();
    out.append(t);
    out.push_back('\n');
  }
  while (out.size() >= 2 && out.ends_with("\n\n")) out.pop_back();
  return out;
}

// A foreign file is kept safe: moved to its backup name, or left alone.
// False when the generated file must not be written.
bool backupForeign(const Str& fileName, const GenRequest& request) {
  const Str& projDir = request.projectDir;
  const Str path = pathJoin(projDir, fileName);
  if (!exists(path, false) || !isForeignFile(path, request.ownNames)) return true;
  const Str& ext = request.backupExtension;
  const Str backup = fileName + "." + ext;
  if (!ext.empty() && exists(pathJoin(projDir, backup), false)) {
    logMsg(kInfo, "Backup '%s' already exists", backup.c_str());
  } else if (!ext.empty()) {
    const bool moved = moveAny(path, pathJoin(projDir, backup));
    logMsg(kInfo, "Backup '%s' to '%s' %s", fileName.c_str(), backup.c_str(),
           moved ? "ok" : "failed");
    if (moved) return true;
  }
  // A file somebody wrote by hand is never overwritten without a backup.
  logMsg(kWarning, "Keeping foreign '%s': no backup made; set S_BACKUP_EXTENSION or move it away",
         fileName.c_str());
  return false;
}

}  // namespace

Str wrapperText(std::string_view firstLine, std::string_view genOption,
                std::string_view generatorExe) {
  const Str exe(generatorExe);
  Str t = Str(firstLine) + "\n# Generated with: " + exe + " " + Str(genOption) + "\n\n";
  // make -j would start the goals of one command line at once ("make -j2
  // clean all"); they must run one after the other, in their order.
  if (genOption == "--gen-make") t += ".NOTPARALLEL:\n\n";
  t += ".PHONY: default\ndefault: all\n\n";
  t += ruleBlock("all", exe) + "\n";
  t += ruleBlock("clean", exe) + ruleBlock("distclean", exe) + "\n";
  t += "# Aliases: rebuild == reall == clean-all // clean -and- all\n";
  t += ruleBlock("clean-all", exe) + ruleBlock("rebuild", exe) + ruleBlock("reall", exe) + "\n";
  t += "# distclean-all // distclean -and- all\n";
  t += ruleBlock("distclean-all", exe);
  return normalised(t);
}

bool isForeignFile(const Str& path, std::string_view ownNames) {
  if (!exists(path, false)) return false;
  // Only a regular file this system wrote may be replaced; a directory, a
  // link, a device or a file that cannot be read is somebody else's.
  Str text, line;
  TextCaptures caps;
  const bool readable =
      isKind(path, FileKind::File, false) && readTextFile(path, text, {}, kForeignReadLimit);
  const bool ours = readable && textFindLine(text, markerPattern(ownNames), {}, 3, line, &caps);
  if (verboseOn()) {
    const Str name = ours && caps.count >= 1 ? caps.texts[1] : Str();
    const Str rest = ours && caps.count >= 2 ? "--" + caps.texts[2] : Str();
    logMsg(kDebug, "Disk Bak %i Generator '%s %s' File '%s'", ours ? 0 : 1, name.c_str(),
           rest.c_str(), path.c_str());
  }
  return !ours;
}

bool generateOne(std::string_view option, const GenRequest& request) {
  for (const Generator& g : kGenerators) {
    if (g.option != option) continue;
    const Str fileName(g.fileName);
    if (!backupForeign(fileName, request)) return true;
    const Str text = wrapperText(g.firstLine, g.option, request.generatorExe);
    return writeStateFile(pathJoin(request.projectDir, fileName), text);
  }
  logMsg(kError, "Unknown generator arg '%s'", Str(option).c_str());
  return false;
}

bool generateHere(const GenRequest& request) {
  bool ok = true;
  for (const Str& option : request.generators) ok = generateOne(option, request) && ok;
  return ok;
}
