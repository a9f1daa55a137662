#include "goals/command_words.h"

#include <algorithm>
#include <array>

#include "goals/dep_file.h"
#include "runtime/path_text.h"

namespace {

bool isCommandSeparator(char c) {
  return c == ';' || c == '|' || c == '&' || c == '(' || c == ')' || c == '\n';
}

// The words a shell reads. Redirections are rare in compile commands and
// only ever add words that name no program, so they are kept as words.
class ShellSplitter {
 public:
  explicit ShellSplitter(std::string_view text) : t_(text) {}

  std::vector<ShellWord> run() {
    while (i_ < t_.size()) {
      const char c = t_[i_];
      if (c == ' ' || c == '\t' || c == '\r') {
        ++i_;
        endWord();
      } else if (isCommandSeparator(c)) {
        ++i_;
        endWord();
        nextStarts_ = true;
      } else if (c == '\'') {
        quoted('\'');
      } else if (c == '"') {
        quoted('"');
      } else if (c == '\\') {
        // A backslash before a line end joins the lines.
        if (i_ + 1 < t_.size() && t_[i_ + 1] != '\n') take(t_[i_ + 1]);
        i_ += 2;
      } else {
        if (c == '$' || c == '`') word_.expands = true;
        take(c);
        ++i_;
      }
    }
    endWord();
    return std::move(words_);
  }

 private:
  void take(char c) {
    word_.text.push_back(c);
    inWord_ = true;
  }

  void quoted(char q) {
    inWord_ = true;
    ++i_;
    while (i_ < t_.size() && t_[i_] != q) {
      if (q == '"' && t_[i_] == '\\' && i_ + 1 < t_.size() &&
          std::string_view("$`\"\\\n").find(t_[i_ + 1]) != std::string_view::npos) {
        if (t_[i_ + 1] != '\n') word_.text.push_back(t_[i_ + 1]);
        i_ += 2;
        continue;
      }
      if (q == '"' && (t_[i_] == '$' || t_[i_] == '`')) word_.expands = true;
      word_.text.push_back(t_[i_++]);
    }
    ++i_;
  }

  void endWord() {
    if (!inWord_) return;
    word_.commandStart = nextStarts_;
    nextStarts_ = false;
    words_.push_back(std::move(word_));
    word_ = {};
    inWord_ = false;
  }

  std::string_view t_;
  size_t i_ = 0;
  ShellWord word_;
  bool inWord_ = false;
  bool nextStarts_ = true;
  std::vector<ShellWord> words_;
};

bool isAssignment(const Str& word) {
  const size_t eq = word.find('=');
  if (eq == Str::npos || eq == 0) return false;
  for (size_t i = 0; i < eq; ++i) {
    const char c = word[i];
    const bool ok = c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    (i > 0 && c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

// The include options, each with its directory in the same or the next word.
struct IncludeOption {
  std::string_view flag;
  int group;  // the search order: quote dirs, -I, -isystem, -idirafter
};
constexpr std::array<IncludeOption, 5> kIncludeOptions = {
    {{"-iquote", 0}, {"-isystem", 2}, {"-idirafter", 3}, {"--include-directory=", 1}, {"-I", 1}}};

void collectIncludeDirs(const StrVec& words, const FlagFileText& flagFile, int depth,
                        std::array<StrVec, 4>& groups) {
  for (size_t i = 0; i < words.size(); ++i) {
    const Str& w = words[i];
    if (w.size() > 1 && w[0] == '@') {
      // GCC reads flag files inside flag files too; a loop stops here.
      const Str* text = depth < 8 ? flagFile(w) : nullptr;
      if (text != nullptr)
        collectIncludeDirs(responseFileWords(*text), flagFile, depth + 1, groups);
      continue;
    }
    for (const IncludeOption& o : kIncludeOptions) {
      if (!std::string_view(w).starts_with(o.flag)) continue;
      Str dir = w.substr(o.flag.size());
      if (dir.empty() && !o.flag.ends_with('=') && i + 1 < words.size()) dir = words[++i];
      if (!dir.empty() && dir != "-") groups[o.group].push_back(dir);
      break;
    }
  }
}

}  // namespace

std::vector<ShellWord> shellWords(std::string_view command) {
  return ShellSplitter(command).run();
}

StrVec responseFileWords(std::string_view text) {
  StrVec out;
  Str word;
  bool inWord = false;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      word.push_back(text[++i]);
      inWord = true;
    } else if (quote != 0) {
      if (c == quote)
        quote = 0;
      else
        word.push_back(c);
    } else if (c == '\'' || c == '"') {
      quote = c;
      inWord = true;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
      if (inWord) out.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word.push_back(c);
      inWord = true;
    }
  }
  if (inWord) out.push_back(std::move(word));
  return out;
}

StrVec commandTools(std::string_view command) {
  StrVec tools;
  bool looking = false;
  for (const ShellWord& w : shellWords(command)) {
    if (w.commandStart) looking = true;
    if (!looking) continue;
    if (w.expands || w.text.empty()) {
      looking = false;
    } else if (!isAssignment(w.text) && !isLauncher(w.text)) {
      tools.push_back(w.text);
      looking = false;
    }
  }
  return tools;
}

StrVec includeSearchDirs(std::string_view command, const FlagFileText& flagFile,
                         std::string_view sourceDir, std::string_view baseDir) {
  StrVec words;
  for (ShellWord& w : shellWords(command)) words.push_back(std::move(w.text));
  std::array<StrVec, 4> groups;
  collectIncludeDirs(words, flagFile, 0, groups);
  // A directory named twice is searched at its first place only.
  StrVec dirs;
  const auto add = [&](std::string_view d) {
    Str abs = depPathAbsolute(d, baseDir);
    if (abs.back() != '/') abs.push_back('/');
    if (std::find(dirs.begin(), dirs.end(), abs) == dirs.end()) dirs.push_back(std::move(abs));
  };
  if (!sourceDir.empty()) add(sourceDir);
  for (const StrVec& g : groups)
    for (const Str& d : g) add(d);
  return dirs;
}

StrVec shadowCandidates(std::string_view header, const StrVec& searchDirs) {
  StrVec out;
  for (size_t k = 0; k < searchDirs.size(); ++k) {
    const Str& dir = searchDirs[k];
    if (header.size() <= dir.size() || !header.starts_with(dir)) continue;
    const std::string_view name = header.substr(dir.size());
    for (size_t j = 0; j < k; ++j) {
      Str candidate = searchDirs[j] + Str(name);
      if (candidate != header) out.push_back(std::move(candidate));
    }
  }
  return out;
}

// Programs that run the compiler named after them; a change of one of these
// must not rebuild a tree whose compiler stayed the same.
bool isLauncher(std::string_view word) {
  const Str base = pathBase(word);
  constexpr std::array<std::string_view, 8> kLaunchers = {"ccache", "distcc", "icecc",   "sccache",
                                                          "env",    "exec",   "command", "nice"};
  for (std::string_view l : kLaunchers)
    if (base == l) return true;
  return false;
}
