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

Str shellWord(std::string_view word) {
  // Letters, digits and these never mean anything to the shell, wherever
  // they stand in a word ('=' and '%' only matter at the start of an
  // assignment or a job spec, which a quoted path can never be).
  constexpr std::string_view kPlain = "_-+=%@,./:";
  bool plain = !word.empty();
  for (char c : word) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && kPlain.find(c) == std::string_view::npos) plain = false;
  }
  if (plain) return Str(word);
  Str out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\'');
  return out;
}

Str shellInDoubleQuotes(std::string_view word) {
  Str out;
  out.reserve(word.size());
  for (char c : word) {
    if (c == '$' || c == '`' || c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

Str responseFileWord(std::string_view word) {
  if (word.empty()) return "''";
  Str out;
  out.reserve(word.size());
  for (char c : word) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '\'' ||
        c == '"' || c == '\\')
      out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

Str visibleLineEnds(std::string_view text) {
  Str out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool fitsLineList(std::string_view item) {
  if (item.find_first_of("\r\n") != std::string_view::npos) return false;
  return item.empty() ||
         (item.front() != ' ' && item.front() != '\t' && item.back() != ' ' && item.back() != '\t');
}

Str percentEscape(std::string_view text) {
  Str out;
  for (char c : text) {
    if (c == '%') {
      out += "%25";
    } else if (c == '\t') {
      out += "%09";
    } else if (c == '\n') {
      out += "%0A";
    } else if (c == '\r') {
      out += "%0D";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::optional<Str> percentUnescape(std::string_view text) {
  Str out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // Most paths hold no escape at all: copied in runs between them.
    const size_t pct = text.find('%', i);
    out.append(text.substr(i, pct == std::string_view::npos ? pct : pct - i));
    if (pct == std::string_view::npos) break;
    const std::string_view code = text.substr(pct + 1, 2);
    const char c = code == "25"   ? '%'
                   : code == "09" ? '\t'
                   : code == "0A" ? '\n'
                   : code == "0D" ? '\r'
                                  : 0;
    if (c == 0) return std::nullopt;
    out.push_back(c);
    i = pct + 3;
  }
  return out;
}
