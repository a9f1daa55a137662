#include "config/var_store.h"

#include <cstdlib>
#include <vector>

#include "config/environment.h"
#include "fs/fs_query.h"
#include "runtime/char_class.h"
#include "runtime/number.h"
#include "runtime/path_text.h"

namespace {

// Builtins keep at most this much of what the environment gives them.
constexpr size_t kBuiltinMax = 4096;

Str envOrEmpty(const char* name) {
  return envGet(name).substr(0, kBuiltinMax);
}

}  // namespace

bool VarStore::set(std::string_view name, std::string_view value) {
  if (name.empty()) return false;
  auto it = vars_.find(name);
  if (it == vars_.end())
    vars_.emplace(Str(name), Str(value));
  else
    it->second.assign(value);
  return true;
}

std::optional<Str> VarStore::builtin(std::string_view name) {
  if (name != "OS_NAME" && name != "_HOME_" && name != "_TMP_" && name != "_USER_")
    return std::nullopt;
  auto it = builtins_.find(name);
  if (it != builtins_.end()) return it->second;
  Str v;
  if (name == "OS_NAME") {
    v = envOrEmpty("OS_NAME");
    if (v.empty()) v = "Linux";
  } else if (name == "_HOME_" || name == "_TMP_") {
    v = envOrEmpty(name == "_HOME_" ? "HOME" : "TMP");
    if (!v.empty()) pathNormalise(v);
  } else {
    v = envOrEmpty("USER");
  }
  builtins_.emplace(Str(name), v);
  return v;
}

bool VarStore::get(std::string_view name, Str& value) {
  value.clear();
  if (name.empty()) return false;
  if (name == "CWD") {
    find(name);  // noted as read
    value = currentDir();
    return true;
  }
  if (const Str* stored = find(name)) {
    value = *stored;
    return true;
  }
  if (auto b = builtin(name)) {
    value = *b;
  } else {
    const char* env = std::getenv(Str(name).c_str());
    if (env == nullptr) return false;
    value = env;
  }
  set(name, value);
  return true;
}

Str VarStore::lookup(std::string_view name) {
  Str v;
  get(name, v);
  return v;
}

int64_t VarStore::getInt(std::string_view name) {
  return parseInteger(lookup(name)).value_or(0);
}

bool VarStore::has(std::string_view name) const {
  return find(name) != nullptr;
}

const Str* VarStore::find(std::string_view name) const {
  if (read_.find(name) == read_.end()) read_.emplace(name);
  auto it = vars_.find(name);
  return it == vars_.end() ? nullptr : &it->second;
}

bool VarStore::remove(std::string_view name) {
  if (name.empty()) return false;
  vars_.erase(Str(name));
  return envSet(Str(name).c_str(), "");
}

bool VarStore::exportVar(std::string_view name) {
  const Str* v = find(name);
  return !name.empty() && envSet(Str(name).c_str(), v != nullptr ? *v : Str());
}

bool VarStore::setAndExport(std::string_view name, std::string_view value) {
  return set(name, value) && exportVar(name);
}

bool VarStore::assignOp(std::string_view name, std::string_view op, std::string_view value,
                        Str& errors) {
  if (op == "=" || op == ":=") return set(name, value);
  // Appending to a name is no reading of it: a misspelled name appended to
  // is as unknown as one assigned.
  const bool wasRead = read_.count(name) > 0;
  Str cur = lookup(name);
  if (!wasRead) read_.erase(read_.find(name));
  if (op == "+=") {
    cur.append(value);
  } else if (op == "-=") {
    // An append of one more blank-separated word, never a removal.
    if (value.empty()) return set(name, cur);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (!cur.empty() && cur.back() == ' ') cur.pop_back();
    if (!cur.empty() && !value.empty()) cur.push_back(' ');
    cur.append(value);
  } else if (op == "%=") {
    if (!value.empty()) {
      for (size_t at = cur.find(value); at != Str::npos; at = cur.find(value, at))
        cur.erase(at, value.size());
    }
  } else if (op == "/=") {
    if (value.empty()) {
      pathStripTrailing(cur);
    } else {
      cur = pathJoin(cur, value);
    }
  } else {
    errors += "Unknown operator '" + Str(op) + "'\n";
    return false;
  }
  return set(name, cur);
}

void normaliseSeparators(Str& text, std::string_view seps) {
  if (seps.empty()) return;
  Str out;
  out.reserve(text.size());
  bool pending = false;
  for (char c : text) {
    if (seps.find(c) != std::string_view::npos) {
      pending = !out.empty();
      continue;
    }
    if (pending) out.push_back(seps[0]);
    pending = false;
    out.push_back(c);
  }
  text.swap(out);
}

namespace {

// Where the shell stands at a point of a command text: the plain text of the
// line or of a command substitution, or inside double quotes. Single-quoted
// text is never expanded, so it needs no place here.
class ShellPlace {
 public:
  ShellContext context() const { return stack_.back(); }
  // Follows the shell through C, the byte at T[I], outside single quotes.
  void step(std::string_view t, size_t i) {
    const char c = t[i];
    if (c == '"') {
      if (context() == ShellContext::DoubleQuoted) {
        stack_.pop_back();
      } else {
        stack_.push_back(ShellContext::DoubleQuoted);
      }
    } else if (c == '(' && i > 0 && t[i - 1] == '$') {
      stack_.push_back(ShellContext::Plain);
      opens_.push_back(stack_.size());
    } else if (c == ')' && context() == ShellContext::Plain && !opens_.empty() &&
               opens_.back() == stack_.size()) {
      opens_.pop_back();
      stack_.pop_back();
    }
    if (stack_.empty()) stack_.push_back(ShellContext::Plain);
  }

 private:
  std::vector<ShellContext> stack_{ShellContext::Plain};
  std::vector<size_t> opens_;  // depths at which a "$(" opened
};

}  // namespace

bool expandVars(VarStore& vars, Str& text, std::string_view seps, const VarInserter* insert) {
  if (text.find_first_of("$\\") == Str::npos) {
    normaliseSeparators(text, seps);
    return true;
  }
  const std::string_view t = text;
  const size_t n = t.size();
  Str out;
  out.reserve(n);
  bool quoted = false;
  ShellPlace place;
  size_t i = 0;
  while (i < n) {
    const char c = t[i];
    if (quoted) {
      // Inside single quotes nothing is recognised, not even backslashes.
      out.push_back(c);
      quoted = c != '\'';
      ++i;
    } else if (c == '\'') {
      out.push_back(c);
      quoted = true;
      ++i;
    } else if (c == '\\') {
      if (i + 1 < n &&
          (t[i + 1] == '\\' || t[i + 1] == '$' || t[i + 1] == '{' || t[i + 1] == '}')) {
        out.push_back(t[i + 1]);
        i += 2;
      } else if (insert != nullptr && i + 1 < n && t[i + 1] == '"') {
        out += "\\\"";  // an escaped quote opens or closes nothing for the shell
        i += 2;
      } else {
        out.push_back(c);  // scanning resumes at the next byte, so a quote there still counts
        ++i;
      }
    } else if (c == '$' && i + 1 < n) {
      size_t start = i + 1, end;
      const bool braced = t[start] == '{';
      if (braced) ++start;
      if (start >= n || !isWord1(t[start])) {
        out.push_back(c);
        ++i;
        continue;
      }
      end = start + 1;
      while (end < n && isWord(t[end])) ++end;
      if (braced && (end >= n || t[end] != '}')) {
        out.push_back(c);
        ++i;
        continue;
      }
      const std::string_view name = t.substr(start, end - start);
      if (insert == nullptr || !(*insert)(name, place.context(), out)) out += vars.lookup(name);
      i = braced ? end + 1 : end;
    } else {
      if (insert != nullptr) place.step(t, i);
      out.push_back(c);
      ++i;
    }
  }
  normaliseSeparators(out, seps);
  text.swap(out);
  return true;
}

Str expandStored(VarStore& vars, std::string_view name, std::string_view seps) {
  Str value;
  if (!vars.get(name, value)) return {};
  expandVars(vars, value, seps);
  vars.set(name, value);
  return value;
}
