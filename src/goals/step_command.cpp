/*
 * Runs simple step lines inside the process instead of starting a shell: echo, cat, copies,
 * directory creation and removal, touch, sleep and export. runStepCommand splits a line into name
 * and arguments, handles export on the main thread only and, unless system calls are forced, hands
 * the rest to runInternalCommand. That function splits the arguments into words, sends the line to
 * the shell when any word needs shell reading, and otherwise calls one handler per command. Each
 * handler checks its options and operands first and returns NotMine on anything it does not
 * understand, so the shell gets the line unchanged; a line left to the shell has its program name
 * rewritten by rewriteOwnName.
 */
#include "goals/step_command.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "config/conf_commands.h"
#include "config/config_state.h"
#include "fs/fs_change.h"
#include "fs/fs_copy.h"
#include "fs/fs_query.h"
#include "goals/goals_state.h"
#include "jobs/command_lines.h"
#include "jobs/job_runner.h"
#include "log/logger.h"
#include "log/progress.h"
#include "runtime/char_class.h"
#include "runtime/clock.h"
#include "runtime/list.h"
#include "runtime/own_names.h"
#include "runtime/path_text.h"
#include "runtime/sys_error.h"
#include "runtime/text.h"
#include "runtime/text_file.h"
#include "runtime/unique_fd.h"

namespace {

// Characters that send a line to the shell when they appear in an unquoted word; the echo set
// lacks '>' because echo and cat handle a separate > or >> word themselves.
constexpr std::string_view kShellChars = "|$%&*?[](){}`<>";
constexpr std::string_view kShellCharsEcho = "|$%&*?[](){}`<";
// Characters the shell treats specially wherever they stand in a plain word:
// a command separator and the escape character.
constexpr std::string_view kShellCharsAnywhere = ";\\";
// Characters the shell treats specially at the start of a word: a comment
// and the home directory.
constexpr std::string_view kShellCharsAtStart = "#~";

// One argument as nextWord splits it, with the flags needsShell reads to decide whether the line
// must go to the shell.
struct Word {
  Str text;         ///< with its enclosing quotes removed
  bool quoted;      ///< the whole word was quoted
  bool partQuoted;  ///< quotes inside a word the shell would join differently
  bool expands;     ///< double quotes around '$', '`' or '\', which the shell still reads
};

// Splits ARGS into words; false when a quote stays open.
bool splitWords(std::string_view args, std::vector<Word>& out) {
  size_t pos = 0;
  Str w;
  while (pos < args.size()) {
    // When nextWord yields no word, the split counts only if the input is used up and no partial
    // word remains; anything else is taken as an open quote.
    if (!nextWord(args, pos, w)) return pos >= args.size() && w.empty();
    // The word must start and end with the same quote and hold it nowhere in between: 'b c' is
    // quoted, but a'b c'd and 'a'b'c' are only partly quoted.
    const bool quoted = w.size() >= 2 && (w[0] == '"' || w[0] == '\'') && w.back() == w[0] &&
                        w.find(w[0], 1) == w.size() - 1;
    const bool partQuoted = !quoted && w.find_first_of("\"'") != Str::npos;
    // Only double quotes leave $, backtick and backslash live; single-quoted text is literal.
    const bool expands = quoted && w[0] == '"' && w.find_first_of("$`\\") != Str::npos;
    // A quoted word keeps its text without the outer quotes; any other word keeps its inner
    // quotes, and partQuoted sends it to the shell.
    out.push_back({quoted ? w.substr(1, w.size() - 2) : w, quoted, partQuoted, expands});
  }
  return true;
}

// A word the shell would treat differently from plain text sends the line to it.
bool needsShell(const std::vector<Word>& words, std::string_view shellChars, bool redirects) {
  for (const Word& w : words) {
    if (w.expands) return true;
    if (w.quoted) continue;
    if (w.partQuoted || w.text.find_first_of(shellChars) != Str::npos) return true;
    if (w.text.find_first_of(kShellCharsAnywhere) != Str::npos) return true;
    // "#x" or "~/x" go to the shell, but a#b is plain text.
    if (!w.text.empty() && kShellCharsAtStart.find(w.text[0]) != std::string_view::npos)
      return true;
    if (redirects && w.text != ">" && w.text != ">>" && w.text.find('>') != Str::npos) return true;
  }
  return false;
}

// The result of parseOptions: operands in order, the option words seen, and the directory given
// after -t or -d.
struct Parsed {
  StrVec operands;
  StrSet flags;   ///< options seen, e.g. "-p"
  Str targetDir;  ///< -t / -d DIR
};

// Separates options from operands; false for an option NAME does not know.
bool parseOptions(const std::vector<Word>& words, std::string_view known, bool takesDir,
                  Parsed& p) {
  // After "--" every word is an operand, even one starting with '-'.
  bool operandsOnly = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const Word& w = words[i];
    // Quoted words, single characters and words not starting with '-' are operands; a lone
    // unquoted "-" refuses the line.
    if (operandsOnly || w.quoted || w.text.size() < 2 || w.text[0] != '-') {
      if (!operandsOnly && !w.quoted && w.text == "-") return false;
      p.operands.push_back(w.text);
      continue;
    }
    if (w.text == "--") {
      operandsOnly = true;
      continue;
    }
    // KNOWN is a '|'-separated list matched by whole word, so a combined option such as -rf is
    // unknown and the line goes to the shell.
    if (!inList(w.text, known)) return false;
    // -t and -d take the next word as the directory; with no word left the line is refused.
    if (takesDir && (w.text == "-t" || w.text == "-d")) {
      if (i + 1 >= words.size()) return false;
      p.targetDir = words[++i].text;
    }
    p.flags.insert(w.text);
  }
  return true;
}

// Joins the words with single blanks; one > or >> followed by a word chooses the file, and an
// unquoted word starting with '-' is an option not handled here, so the shell gets the line.
LineOutcome doEcho(const std::vector<Word>& words) {
  Str text, file;
  const char* mode = nullptr;
  bool first = true;
  for (size_t i = 0; i < words.size(); ++i) {
    const Word& w = words[i];
    if (!w.quoted && (w.text == ">" || w.text == ">>")) {
      if (mode != nullptr || i + 1 >= words.size()) return LineOutcome::NotMine;
      // "" truncates the file and "a" appends to it.
      mode = w.text == ">" ? "" : "a";
      file = words[++i].text;
      continue;
    }
    if (!w.quoted && !w.text.empty() && w.text[0] == '-') return LineOutcome::NotMine;
    if (!first) text.push_back(' ');
    text += w.text;
    first = false;
  }
  if (mode == nullptr) {
    // In a job, the line goes where the job's output goes.
    if (jobOutputFd() >= 0) {
      return ranLine(writeAll(jobOutputFd(), text + "\n"));
    }
    // Above zero the threshold silences echo: nothing is printed, yet the line counts as done; the
    // progress line is cleared first so the text does not run into it.
    if (logThreshold() <= 0) {
      clearProgressLine();
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
    }
    return LineOutcome::Done;
  }
  const bool written = writeTextFile(file, text + "\n", mode);
  if (!written)
    logMsg(kError, "Cannot write into '%s' | cwd: %s", file.c_str(), currentDir().c_str());
  return ranLine(written);
}

// Concatenates the operand files into the file after > or >>; the names are joined with '|' for
// concatFiles and with blanks for the error message.
LineOutcome doCat(const std::vector<Word>& words) {
  Parsed p;
  // "--" is the only known option, so any option word refuses the line.
  if (!parseOptions(words, "--", false, p)) return LineOutcome::NotMine;
  Str output;
  const char* mode = nullptr;
  StrVec files;
  for (size_t i = 0; i < p.operands.size(); ++i) {
    if (p.operands[i] == ">" || p.operands[i] == ">>") {
      if (mode != nullptr || i + 1 >= p.operands.size()) return LineOutcome::NotMine;
      mode = p.operands[i] == ">" ? "" : "a";
      output = p.operands[++i];
      continue;
    }
    files.push_back(p.operands[i]);
  }
  // Without input files there is nothing to concatenate here, so the shell gets the line.
  if (files.empty()) return LineOutcome::NotMine;
  // Into a job's output the shell's cat writes, as the rest of the job does.
  if (output.empty() && jobOutputFd() >= 0) return LineOutcome::NotMine;
  Str list, shown;
  for (const Str& f : files) {
    listJoin(list, f, '|');
    listJoin(shown, f, ' ');
  }
  // Outside a job with no redirection the output is empty; the tests expect such a line to fail
  // rather than go to the shell.
  const bool done = concatFiles(list, output, mode != nullptr ? mode : "");
  if (!done)
    logMsg(kError, "Cannot cat '%s' into '%s' | cwd: %s", shown.c_str(), output.c_str(),
           currentDir().c_str());
  return ranLine(done);
}

// cp knows -a and -t, cprec knows -t and -d. The target is the -t or -d directory, or else the
// last operand; several sources, or a directory given by option, need the target to be an existing
// directory, or the shell gets the line.
LineOutcome doCopy(std::string_view name, const std::vector<Word>& words) {
  Parsed p;
  const bool isCp = name == "cp";
  if (!parseOptions(words, isCp ? "-a|-t" : "-t|-d", true, p)) return LineOutcome::NotMine;
  Str target = p.targetDir;
  if (target.empty()) {
    if (p.operands.size() < 2) return LineOutcome::NotMine;
    target = p.operands.back();
    p.operands.pop_back();
  }
  if (p.operands.empty()) return LineOutcome::NotMine;
  const bool targetIsDir = isKind(target, FileKind::Dir);
  if ((p.operands.size() > 1 || !p.targetDir.empty()) && !targetIsDir) return LineOutcome::NotMine;
  const bool keepTimes = p.flags.count("-a") > 0;
  // With -a, any directory source leaves the line to the shell.
  if (keepTimes)
    for (const Str& s : p.operands)
      if (isKind(s, FileKind::Dir)) return LineOutcome::NotMine;
  bool copied = true;
  for (const Str& source : p.operands) {
    Str dest = target;
    // A trailing separator makes the destination the directory itself, so "cp a b d" yields d/a
    // and d/b.
    if (targetIsDir) pathEnsureTrailing(dest);
    if (!copyFile(source, dest)) {
      // errno is saved at once, before currentDir or logMsg can overwrite it.
      const int error = errno;
      logMsg(kError, "Cannot copy '%s' to '%s' | cwd: %s | %s", source.c_str(), target.c_str(),
             currentDir().c_str(), errorText(error).c_str());
      copied = false;
      continue;
    }
    // Without -a the copy counts as new, as a shell cp would make it.
    if (!keepTimes && exists(target)) touch(target, 0, TouchMode::ExistingOnly);
  }
  return ranLine(copied);
}

LineOutcome doSleep(const std::vector<Word>& words) {
  if (words.empty()) return LineOutcome::NotMine;
  // Sleeps longer than this would not fit the nanosecond clock (about 292 years).
  constexpr double kMaxSleepSec = 9.2e9;
  double total = 0;
  for (const Word& w : words) {
    Str t = w.text;
    double unit = 1;
    if (!t.empty() && (t.back() == 's' || t.back() == 'm' || t.back() == 'h')) {
      unit = t.back() == 'm' ? 60 : t.back() == 'h' ? 3600 : 1;
      t.pop_back();
    }
    size_t digits = 0, dots = 0;
    for (char c : t) {
      if (isDigit(c))
        ++digits;
      else if (c == '.')
        ++dots;
      else
        return LineOutcome::NotMine;
    }
    if (digits == 0 || dots > 1) return LineOutcome::NotMine;
    // Only digits and at most one dot remain, so strtod reads the whole string; a string too long
    // for a double becomes infinity, which the check below catches.
    total += std::strtod(t.c_str(), nullptr) * unit;
  }
  // An out-of-range duration fails without sleeping: 400 nines overflow to infinity, and
  // 99999999999h is about 3.6e14 s, far past the limit.
  if (!std::isfinite(total) || total > kMaxSleepSec) {
    Str shown;
    for (const Word& w : words) listJoin(shown, w.text, ' ');
    logMsg(kError, "Cannot sleep '%s' | cwd: %s", shown.c_str(), currentDir().c_str());
    return LineOutcome::Failed;
  }
  return ranLine(sleepAtLeastSec(total));
}

}  // namespace

namespace {

// One operation per operand; every operand is tried, the first failure logged.
template <class Op>
LineOutcome eachOperand(const StrVec& operands, Op op) {
  // The call comes before && so one failure does not skip the operands after it.
  bool ok = true;
  for (const Str& o : operands) ok = op(o) && ok;
  return ranLine(ok);
}

// Handles mkdir, rm, rmrec, rmdir, touch and touchrec: each checks its options, then runs once per
// operand, logging a message for each operand that fails.
LineOutcome doFileCommand(std::string_view name, const std::vector<Word>& words) {
  Parsed p;
  if (name == "mkdir") {
    // mkdir with no operand is refused and left to the shell.
    if (!parseOptions(words, "-p", false, p) || p.operands.empty()) return LineOutcome::NotMine;
    const bool parents = p.flags.count("-p") > 0;
    return eachOperand(p.operands, [&](const Str& d) {
      if (parents ? makeDirs(d) : makeDir(d)) return true;
      logMsg(kError, "Cannot create directory '%s' | cwd: %s", d.c_str(), currentDir().c_str());
      return false;
    });
  }
  if (name == "rm" || name == "rmrec") {
    // rm and rmrec accept no operands and then succeed without doing anything; rmrec always
    // removes whole trees.
    if (!parseOptions(words, name == "rm" ? "-f|-r" : "-f", false, p)) return LineOutcome::NotMine;
    const bool tree = name == "rmrec" || p.flags.count("-r") > 0;
    return eachOperand(p.operands, [&](const Str& f) {
      if (tree ? removeTree(f) : removePath(f)) return true;
      logMsg(kError, "Cannot remove '%s' | cwd: %s", f.c_str(), currentDir().c_str());
      return false;
    });
  }
  if (name == "rmdir") {
    if (!parseOptions(words, "-p", false, p) || p.operands.empty()) return LineOutcome::NotMine;
    const bool tree = p.flags.count("-p") > 0;
    return eachOperand(p.operands, [&](const Str& d) {
      // -p removes the whole tree under the directory, not its parents: rmdir -p build/obj removes
      // build/obj with its files and keeps build.
      if (!isKind(d, FileKind::Dir, false)) {
        logMsg(kError, "Not a directory '%s' | cwd: %s", d.c_str(), currentDir().c_str());
        return false;
      }
      if (tree ? removeTree(d) : removePath(d)) return true;
      logMsg(kError, "Cannot remove directory '%s' | cwd: %s", d.c_str(), currentDir().c_str());
      return false;
    });
  }
  // touch, touchrec
  if (!parseOptions(words, "-f", false, p)) return LineOutcome::NotMine;
  const bool parents = name == "touchrec";
  return eachOperand(p.operands, [&](const Str& f) {
    if (parents ? touchMakeDirs(f) : touch(f)) return true;
    logMsg(kError, "Cannot touch '%s' | cwd: %s", f.c_str(), currentDir().c_str());
    return false;
  });
}

// Trims the line, takes everything up to the first blank or tab as the name and the rest, without
// leading blanks, as the arguments; a line without blanks has empty arguments.
void splitCommand(std::string_view line, std::string_view& name, std::string_view& args) {
  line = trimBoth(line, " \t\r\n");
  const size_t end = line.find_first_of(" \t");
  name = line.substr(0, end);
  args = end == std::string_view::npos ? std::string_view{} : trimStart(line.substr(end), " \t");
}

}  // namespace

// Everything is checked before any handler runs, so a line refused here has changed nothing and
// can go whole to the shell.
LineOutcome runInternalCommand(std::string_view name, std::string_view args) {
  const bool echoLike = name == "echo" || name == "cat";
  if (!echoLike && !inList(name, "cp|cprec|mkdir|rm|rmrec|rmdir|touch|touchrec|sleep"))
    return LineOutcome::NotMine;
  // cat is run here only while the debugCat setting is on.
  if (name == "cat" && !goalsState().debugCat) return LineOutcome::NotMine;
  std::vector<Word> words;
  if (!splitWords(args, words)) return LineOutcome::NotMine;
  // Every check comes before any change: a line runs wholly here or wholly in the shell.
  if (needsShell(words, echoLike ? kShellCharsEcho : kShellChars, echoLike))
    return LineOutcome::NotMine;
  if (name == "echo") return doEcho(words);
  if (name == "cat") return doCat(words);
  if (name == "cp" || name == "cprec") return doCopy(name, words);
  if (name == "sleep") return doSleep(words);
  return doFileCommand(name, words);
}

LineOutcome runStepCommand(Str& line) {
  std::string_view name, args;
  splitCommand(line, name, args);
  // A quiet log skips echo and the two dump commands before any parsing, so even a redirected echo
  // writes no file.
  if (logThreshold() > 0 && inList(name, "echo|varsDump|envVarsDump")) return LineOutcome::Done;
  if (name == "export") {
    // The variable store and the environment belong to the main thread; a
    // worker thread changing them would race with it (and with every other
    // job that reads the environment).
    if (onJobThread()) {
      logMsg(kError, "Cannot export in a thread job: '%s' (use a step line, or --bgp/--bgf)",
             line.c_str());
      return LineOutcome::Failed;
    }
    // exportVariables gathers its messages in ERRORS; they are logged as one text without the
    // final newline.
    Str errors;
    const bool exported = exportVariables(args, configState().vars, errors);
    if (!exported) logText(kError, trimEnd(errors, "\n"));
    return ranLine(exported);
  }
  // With system calls forced every command but export goes to the shell.
  if (!goalsState().systemCalls) {
    const LineOutcome internal = runInternalCommand(name, args);
    if (internal != LineOutcome::NotMine) return internal;
  }
  // Only lines left to the shell are rewritten; lines run here never reach this point.
  rewriteOwnName(line);
  return LineOutcome::NotMine;
}

// Replaces the command name with the running executable's path when it is one of the program's
// names, as "xkw -q all" becomes the path followed by " -q all". A line is kept when the path is
// unknown, when the name already is the path, or when the path stands as a separate word in the
// arguments.
void rewriteOwnName(Str& line) {
  const Str exe = ownExePath();
  std::string_view name, args;
  splitCommand(line, name, args);
  if (exe.empty() || name == exe || line.find(" " + exe + " ") != Str::npos) return;
  if (!inList(name, kProductNames)) return;
  // ARGS has its leading blanks trimmed, so the new line is the path, one blank, then the
  // arguments.
  line = args.empty() ? exe : exe + " " + Str(args);
}
