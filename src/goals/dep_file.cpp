#include "goals/dep_file.h"

#include <set>

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// A name as an error message shows it: short, and without control bytes
// (a damaged file may hold anything).
Str shown(std::string_view name) {
  Str out;
  for (char c : name.substr(0, 40))
    out.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c);
  return name.size() > 40 ? out + "..." : out;
}

// The make syntax, read one byte at a time: names are built in WORD, the
// words of a logical line in WORDS until its end decides what they are.
class DepParser {
 public:
  DepParser(std::string_view text, std::vector<DepRule>& rules, Str& why)
      : t_(text), rules_(rules), why_(why) {}

  bool run() {
    if (t_.find('\0') != std::string_view::npos) return fail("holds a NUL byte");
    while (i_ < t_.size()) {
      if (i_ - lineStart_ > kDepLineMaxBytes)
        return fail("longer than " + std::to_string(kDepLineMaxBytes) + " bytes");
      if (!step()) return false;
    }
    if (!t_.empty() && t_.back() != '\n') return fail("ends without a line end");
    if (continued_) return fail("ends in a line continuation");
    return endLine();
  }

 private:
  size_t lineEndLength(size_t at) const {
    if (at < t_.size() && t_[at] == '\n') return 1;
    if (at + 1 < t_.size() && t_[at] == '\r' && t_[at + 1] == '\n') return 2;
    return 0;
  }

  // A colon separates when what follows is a blank, a line end, a line
  // continuation or the end: "C:/x" and "a:b" stay names.
  bool colonSeparates(size_t at) const {
    const size_t next = at + 1;
    if (next >= t_.size() || isBlank(t_[next]) || lineEndLength(next) > 0) return true;
    return t_[next] == '\\' && lineEndLength(next + 1) > 0;
  }

  bool step() {
    const char c = t_[i_];
    if (c == '\\') return backslashes();
    if (const size_t n = lineEndLength(i_)) {
      i_ += n;
      continued_ = false;
      if (!endLine()) return false;
      newPhysicalLine();
      return true;
    }
    if (isBlank(c)) {
      ++i_;
      return endWord();
    }
    if (c == '#') {
      while (i_ < t_.size() && t_[i_] != '\n') ++i_;
      return true;
    }
    if (c == '$') {
      // "$$" is a '$'; a lone '$' (older compilers did not double it) is kept.
      i_ += (i_ + 1 < t_.size() && t_[i_ + 1] == '$') ? 2 : 1;
      return add("$");
    }
    if (c == ':' && colonSeparates(i_)) {
      ++i_;
      return colon();
    }
    ++i_;
    return add(std::string_view(&c, 1));
  }

  bool backslashes() {
    size_t n = 0;
    while (i_ + n < t_.size() && t_[i_ + n] == '\\') ++n;
    const size_t next = i_ + n;
    if (const size_t end = lineEndLength(next)) {
      // A continuation: the line goes on, as after a blank.
      if (!add(Str(n - 1, '\\')) || !endWord()) return false;
      i_ = next + end;
      newPhysicalLine();
      continued_ = true;
      return true;
    }
    if (next < t_.size() && isBlank(t_[next])) {
      if (!add(Str(n / 2, '\\'))) return false;
      if (n % 2 == 0) {
        i_ = next;
        return endWord();
      }
      i_ = next + 1;
      return add(t_.substr(next, 1));
    }
    if (next < t_.size() && t_[next] == '#') {
      // Compilers put one backslash before '#' and leave those before it.
      i_ = next + 1;
      return add(Str(n - 1, '\\') + '#');
    }
    i_ = next;
    return add(Str(n, '\\'));
  }

  bool add(std::string_view bytes) {
    word_.append(bytes);
    inWord_ = inWord_ || !bytes.empty();
    if (word_.size() > kDepNameMaxBytes)
      return fail("a name longer than " + std::to_string(kDepNameMaxBytes) + " bytes");
    return true;
  }

  bool endWord() {
    if (inWord_) words_.push_back(std::move(word_));
    word_.clear();
    inWord_ = false;
    return true;
  }

  bool colon() {
    endWord();
    if (sawColon_) return fail("a second ':'");
    if (words_.empty()) return fail("':' without a target");
    sawColon_ = true;
    rule_.targets = std::move(words_);
    words_.clear();
    return true;
  }

  bool endLine() {
    endWord();
    if (!sawColon_) {
      if (!words_.empty()) return fail("no ':' after '" + shown(words_.front()) + "'");
      return true;
    }
    rule_.prerequisites = std::move(words_);
    rules_.push_back(std::move(rule_));
    rule_ = {};
    words_.clear();
    sawColon_ = false;
    return true;
  }

  void newPhysicalLine() {
    ++line_;
    lineStart_ = i_;
  }

  bool fail(const Str& what) {
    why_ = "line " + std::to_string(line_) + ": " + what;
    return false;
  }

  std::string_view t_;
  std::vector<DepRule>& rules_;
  Str& why_;
  size_t i_ = 0, lineStart_ = 0, line_ = 1;
  Str word_;
  bool inWord_ = false;
  StrVec words_;
  bool sawColon_ = false;
  bool continued_ = false;  ///< the last line break was a continuation
  DepRule rule_;
};

}  // namespace

Str depPathAbsolute(std::string_view path, std::string_view base) {
  Str joined = path.starts_with('/') ? Str(path) : Str(base) + "/" + Str(path);
  StrVec parts;
  size_t start = 0;
  while (start <= joined.size()) {
    size_t slash = joined.find('/', start);
    if (slash == Str::npos) slash = joined.size();
    const std::string_view part(joined.data() + start, slash - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    start = slash + 1;
  }
  Str out;
  for (const Str& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

bool parseDepText(std::string_view text, std::vector<DepRule>& rules, Str& why) {
  rules.clear();
  return DepParser(text, rules, why).run();
}

bool depPrerequisites(std::string_view text, std::string_view output, std::string_view baseDir,
                      StrVec& prerequisites, Str& why) {
  prerequisites.clear();
  std::vector<DepRule> rules;
  if (!parseDepText(text, rules, why)) return false;
  const Str out = depPathAbsolute(output, baseDir);
  bool named = false;
  std::set<Str> seen;
  for (const DepRule& rule : rules) {
    bool names = false;
    for (const Str& target : rule.targets) names = names || depPathAbsolute(target, baseDir) == out;
    if (!names) continue;
    named = true;
    for (const Str& pre : rule.prerequisites) {
      Str abs = depPathAbsolute(pre, baseDir);
      if (seen.insert(abs).second) prerequisites.push_back(std::move(abs));
    }
  }
  if (!named) why = "no rule for " + out;
  return named;
}
