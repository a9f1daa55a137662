#include "runtime/text.h"

#include "runtime/char_class.h"

namespace {

std::string_view effectiveSet(std::string_view set) {
  return set.empty() ? kTrimSet : set;
}

}  // namespace

std::string_view trimStart(std::string_view text, std::string_view set) {
  const size_t at = text.find_first_not_of(effectiveSet(set));
  return at == std::string_view::npos ? std::string_view{} : text.substr(at);
}

std::string_view trimEnd(std::string_view text, std::string_view set) {
  const size_t at = text.find_last_not_of(effectiveSet(set));
  return at == std::string_view::npos ? std::string_view{} : text.substr(0, at + 1);
}

std::string_view trimBoth(std::string_view text, std::string_view set) {
  return trimEnd(trimStart(text, set), set);
}

bool contains(std::string_view text, std::string_view needle) {
  if (text.empty() || needle.empty() || needle.size() > text.size()) return false;
  return text.find(needle) != std::string_view::npos;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (toLower(a[i]) != toLower(b[i])) return false;
  return true;
}

std::string_view unquote(std::string_view text, std::string_view quotes) {
  if (text.size() >= 2 && text.front() == text.back() &&
      quotes.find(text.front()) != std::string_view::npos)
    return text.substr(1, text.size() - 2);
  return text;
}

Str shellQuote(std::string_view word) {
  constexpr std::string_view kSpecial = " \t\n\r'\"|<>;!&`()[]{}~";
  if (word.empty()) return "''";
  if (word.size() == 1) {
    const char c = word[0];
    if (c == '"') return "'\"'";
    if (c == '\'') return "\"'\"";
    if (kSpecial.find(c) != std::string_view::npos) return Str{'\'', c, '\''};
    return Str(word);
  }
  // Words that already carry their own quoting (whole-word quotes, or the
  // NAME='value' / NAME="value" form) are taken as their writer meant them.
  const char first = word.front(), last = word.back();
  if ((first == last && (first == '\'' || first == '"')) ||
      (word.find("='") != std::string_view::npos && last == '\'') ||
      (word.find("=\"") != std::string_view::npos && last == '"'))
    return Str(word);

  const bool hasSingle = word.find('\'') != std::string_view::npos;
  const bool hasDouble = word.find('"') != std::string_view::npos;
  if (hasSingle && hasDouble) {
    Str out = "'";
    for (char c : word) {
      if (c == '\'' || c == '"') out += '\\';
      out += c;
    }
    out += '\'';
    return out;
  }
  if (hasSingle) return "\"" + Str(word) + "\"";
  if (hasDouble || word.find_first_of(kSpecial) != std::string_view::npos)
    return "'" + Str(word) + "'";
  return Str(word);
}
