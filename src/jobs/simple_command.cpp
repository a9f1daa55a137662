#include "jobs/simple_command.h"

#include <algorithm>
#include <iterator>

namespace {

// Characters a plain word may hold: the shell gives none of them a meaning
// (a '=' only counts in the first word, where it would be an assignment).
bool plainChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  constexpr std::string_view kPlain = "_-./,:+=@%";
  return kPlain.find(c) != std::string_view::npos;
}

// Names the shell runs itself, or reads as syntax; as a program they could
// mean something else (cd, exit) or differ in detail (echo, test).
constexpr std::string_view kShellNames[] = {
    ".",       ":",     "[",        "[[",       "]]",      "!",        "{",      "}",      "alias",
    "bg",      "break", "case",     "cd",       "command", "continue", "do",     "done",   "echo",
    "elif",    "else",  "esac",     "eval",     "exec",    "exit",     "export", "false",  "fg",
    "fi",      "for",   "function", "getopts",  "hash",    "if",       "jobs",   "kill",   "local",
    "printf",  "pwd",   "read",     "readonly", "return",  "select",   "set",    "shift",  "source",
    "test",    "then",  "time",     "times",    "trap",    "true",     "type",   "ulimit", "umask",
    "unalias", "unset", "until",    "wait",     "while"};

bool shellName(std::string_view w) {
  return std::find(std::begin(kShellNames), std::end(kShellNames), w) != std::end(kShellNames);
}

// One word from POS; false when the text there is not a simple word.
bool nextSimpleWord(std::string_view text, size_t& pos, Str& word) {
  word.clear();
  while (pos < text.size() && text[pos] != ' ' && text[pos] != '\t') {
    const char c = text[pos];
    if (c == '\'' || c == '"') {
      const size_t end = text.find(c, pos + 1);
      if (end == std::string_view::npos) return false;
      const std::string_view inside = text.substr(pos + 1, end - pos - 1);
      if (c == '"' && inside.find_first_of("$`\\") != std::string_view::npos) return false;
      if (inside.find('\n') != std::string_view::npos) return false;
      word.append(inside);
      pos = end + 1;
    } else if (plainChar(c)) {
      word.push_back(c);
      ++pos;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

bool simpleCommandWords(std::string_view command, StrVec& words) {
  words.clear();
  size_t pos = 0;
  for (;;) {
    while (pos < command.size() && (command[pos] == ' ' || command[pos] == '\t')) ++pos;
    if (pos >= command.size()) break;
    Str word;
    if (!nextSimpleWord(command, pos, word)) {
      words.clear();
      return false;
    }
    words.push_back(std::move(word));
  }
  if (!words.empty() && words.front() == "exec") words.erase(words.begin());
  // Even quoted, a builtin's name runs the builtin; a first word with '='
  // may be an assignment; one starting with '-' an option of exec.
  const auto isProgram = [](const Str& w) {
    return !w.empty() && w[0] != '-' && !shellName(w) &&
           (w.find('=') == Str::npos || w.find('/') != Str::npos);
  };
  if (words.empty() || !isProgram(words.front())) {
    words.clear();
    return false;
  }
  return true;
}
