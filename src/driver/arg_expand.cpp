#include "driver/arg_expand.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "log/logger.h"
#include "runtime/char_class.h"
#include "runtime/list.h"
#include "runtime/sys_error.h"
#include "runtime/text_file.h"

namespace {

// Argument files may name further argument files; this deep a chain can only
// be a mistake, and it keeps a runaway chain from exhausting the stack.
constexpr size_t kMaxFileDepth = 64;

struct Expander {
  bool& nonOption;
  StrVec& out;
  StrVec openFiles;  // the chain of argument files being read, outermost first

  bool expand(const StrVec& in);
  bool expandFile(const Str& name);
  bool expandGroup(const Str& arg, bool& awaitFile);
};

// Identifies an argument file by its real path where it has one, so that a
// file reached under two names is still seen to include itself.
Str fileIdentity(const Str& name) {
  char buf[PATH_MAX];
  return ::realpath(name.c_str(), buf) != nullptr ? Str(buf) : name;
}

bool Expander::expandFile(const Str& name) {
  const Str id = fileIdentity(name);
  if (std::find(openFiles.begin(), openFiles.end(), id) != openFiles.end()) {
    logMsg(kError, "The argument file '%s' includes itself", name.c_str());
    return false;
  }
  if (openFiles.size() >= kMaxFileDepth) {
    logMsg(kError, "The argument file '%s' is nested more than %zu files deep", name.c_str(),
           kMaxFileDepth);
    return false;
  }
  Str text;
  errno = 0;
  if (!readTextFile(name, text)) {
    const int error = errno != 0 ? errno : ENOENT;
    logMsg(kError, "Cannot read the argument file '%s': %s", name.c_str(),
           errorText(error).c_str());
    return false;
  }
  openFiles.push_back(id);
  const bool ok = expand(splitArgText(text));
  openFiles.pop_back();
  return ok;
}

bool Expander::expandGroup(const Str& arg, bool& awaitFile) {
  if (isDigit(arg[1])) {
    // A negative number stays whole; "-5x" is nothing we can read.
    if (!std::all_of(arg.begin() + 1, arg.end(), [](char c) { return isDigit(c); })) {
      logMsg(kError, "Wrong option group '%s': a number must stand alone", arg.c_str());
      return false;
    }
    out.push_back(arg);
    return true;
  }
  for (size_t i = 1; i < arg.size(); ++i) {
    const char c = arg[i];
    if (c == '@') {
      if (i + 1 != arg.size()) {
        logMsg(kError, "Wrong option group '%s': '@' must come last", arg.c_str());
        return false;
      }
      awaitFile = true;
    } else if (isDigit(c)) {
      // A run of digits stays one number: "-j12" is "-j" "12".
      size_t end = i;
      while (end < arg.size() && isDigit(arg[end])) ++end;
      out.push_back(arg.substr(i, end - i));
      i = end - 1;
    } else {
      out.push_back(Str{'-', c});
    }
  }
  return true;
}

bool Expander::expand(const StrVec& in) {
  bool awaitFile = false;
  for (const Str& arg : in) {
    if (arg == "--") nonOption = true;
    if (nonOption) {
      out.push_back(arg);
    } else if (awaitFile) {
      awaitFile = false;
      if (!expandFile(arg)) return false;
    } else if (arg == "-@") {
      awaitFile = true;
    } else if (arg.size() < 2) {
      out.push_back(arg);
    } else if (arg[0] == '-' && arg[1] != '-') {
      if (!expandGroup(arg, awaitFile)) return false;
    } else {
      if ((arg[0] == '"' || arg[0] == '\'') && arg.back() != arg[0]) {
        logMsg(kError, "Unbalanced quote in the argument '%s'", arg.c_str());
        return false;
      }
      out.push_back(arg);
    }
  }
  if (awaitFile) logMsg(kError, "'-@' needs an argument file after it");
  return !awaitFile;
}

}  // namespace

StrVec splitArgText(std::string_view text) {
  // Word splitting is the list reader's: it stops at a word left in an open quote.
  StrVec words;
  size_t pos = 0;
  Str word;
  while (nextWord(text, pos, word)) words.push_back(word);
  return words;
}

bool expandArgs(const StrVec& in, bool& nonOption, StrVec& out) {
  Expander e{nonOption, out, {}};
  return e.expand(in);
}
