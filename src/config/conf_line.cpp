#include "config/conf_line.h"

#include "runtime/char_class.h"
#include "runtime/list.h"
#include "runtime/text.h"

namespace {

bool isBlankChar(char c) {
  return c == ' ' || c == '\t';
}

size_t skipBlanks(std::string_view s, size_t i) {
  while (i < s.size() && isBlankChar(s[i])) ++i;
  return i;
}

bool commentAt(std::string_view s, size_t i) {
  return i < s.size() && (s[i] == '#' || (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '/'));
}

// End of a single token at I (quoted string, identifier or number), or npos.
// OPEN_QUOTE tells a quote that never closes.
size_t tokenEnd(std::string_view s, size_t i, bool& openQuote) {
  openQuote = false;
  if (i >= s.size()) return std::string_view::npos;
  const char c = s[i];
  if (c == '"' || c == '\'') {
    for (size_t j = i + 1; j < s.size(); ++j) {
      if (s[j] == '\\') {
        ++j;
      } else if (s[j] == c) {
        return j + 1;
      }
    }
    openQuote = true;
    return std::string_view::npos;
  }
  if (isWord1(c)) {
    size_t j = i + 1;
    while (j < s.size() && isWord(s[j])) ++j;
    return j;
  }
  size_t j = i;
  if (s[j] == '+' || s[j] == '-') ++j;
  const size_t digits = j;
  while (j < s.size() && isDigit(s[j])) ++j;
  if (j == digits) return std::string_view::npos;
  if (j + 1 < s.size() && s[j] == '.' && isDigit(s[j + 1])) {
    ++j;
    while (j < s.size() && isDigit(s[j])) ++j;
  }
  return j;
}

// Offset of the first comment start outside quotes at or after I, or the end.
size_t commentStart(std::string_view s, size_t i) {
  char quote = 0;
  for (; i < s.size(); ++i) {
    if (quote != 0) {
      if (s[i] == quote) quote = 0;
    } else if (s[i] == '"' || s[i] == '\'') {
      quote = s[i];
    } else if (commentAt(s, i)) {
      return i;
    }
  }
  return s.size();
}

bool enclosedInQuotes(std::string_view v) {
  return v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front();
}

void makeCommand(std::string_view line, ConfLine& out) {
  out.op = "cmd";
  out.isAssignment = false;
  out.value = Str(trimEnd(line.substr(out.indent.size()), " \t\r\n"));
  out.end = line.size();
  out.complete = true;
}

}  // namespace

bool isBlankOrComment(std::string_view line) {
  const size_t i = skipBlanks(line, 0);
  return i >= line.size() || commentAt(line, i);
}

bool parseConfLine(std::string_view line, std::string_view mode, ConfLine& out) {
  out = ConfLine{};
  size_t i = skipBlanks(line, 0);
  out.indent = Str(line.substr(0, i));
  const std::string_view rest = line.substr(i);
  if (rest.starts_with("include ")) {
    out.name = "include";
    out.includeKind = '.';
    i += 8;
  } else if (rest.starts_with("-include ")) {
    out.name = "-include";
    out.includeKind = '-';
    i += 9;
  } else {
    if (i >= line.size() || !isWord1(line[i])) return false;
    const size_t start = i;
    while (i < line.size() && isWord(line[i])) ++i;
    out.name = Str(line.substr(start, i - start));
  }

  size_t j = skipBlanks(line, i);
  if (out.includeKind != 0) {
    // Everything after the keyword is the path; no comment is recognised.
    out.op = "inc";
    std::string_view path = trimEnd(line.substr(j), " \t\r\n");
    if (enclosedInQuotes(path)) path = path.substr(1, path.size() - 2);
    out.value = Str(path);
    out.end = line.size();
    out.complete = true;
    return true;
  }
  if (j >= line.size() || line[j] == '\r' || line[j] == '\n') {
    out.op = "cmd";
    out.value = out.name;
    out.end = j;
    out.complete = true;
    return true;
  }
  if (line[j] == '=') {
    out.op = "=";
    ++j;
  } else if (std::string_view(":*/%+-").find(line[j]) != std::string_view::npos &&
             j + 1 < line.size() && line[j + 1] == '=') {
    out.op = Str(line.substr(j, 2));
    j += 2;
  } else {
    makeCommand(line, out);
    return true;
  }
  out.isAssignment = true;
  j = skipBlanks(line, j);
  const std::string_view valueText = trimEnd(line.substr(j), "\r\n");
  if (trimEnd(valueText, " \t").empty()) {
    out.end = line.size();
    out.complete = true;
    return true;
  }

  bool openQuote = false;
  const size_t tokEnd = tokenEnd(line, j, openQuote);
  if (openQuote) {
    out.badQuote = true;
    return false;
  }
  if (tokEnd == std::string_view::npos && out.name == "echo") {
    makeCommand(line, out);  // "echo -=-=-" prints, it assigns nothing
    return true;
  }
  if (tokEnd != std::string_view::npos) {
    const size_t after = skipBlanks(line, tokEnd);
    const bool lineEnds = after >= line.size() || line[after] == '\r' || line[after] == '\n';
    if (lineEnds || commentAt(line, after)) {
      std::string_view token = line.substr(j, tokEnd - j);
      if (token.front() == '"' || token.front() == '\'') {
        out.quote = Str(1, token.front());
        token = token.substr(1, token.size() - 2);
        if (!token.empty() && (token.front() == '"' || token.front() == '\'')) {
          out.badQuote = true;
          return false;
        }
      }
      out.value = Str(token);
      out.hasComment = !lineEnds;
      out.end = tokEnd;
      out.complete = true;
      return true;
    }
  }
  // Several words: only step command lines accept them unquoted.
  const size_t cut = commentStart(line, j);
  std::string_view value = trimEnd(line.substr(j, cut - j), " \t\r\n");
  if (enclosedInQuotes(value)) value = value.substr(1, value.size() - 2);
  out.value = Str(value);
  out.multiWord = true;
  out.hasComment = cut < line.size();
  out.end = cut;
  out.complete = mode.find('v') != std::string_view::npos;
  return out.complete;
}

bool readLogicalLine(std::string_view text, size_t& pos, int64_t& lineNo, std::string_view mode,
                     Str& line, bool& incomplete) {
  const bool skipNoise = mode.find('L') != std::string_view::npos;
  incomplete = false;
  line.clear();
  Str physical;
  bool started = false;
  char quote = 0;
  while (nextLine(text, pos, physical)) {
    ++lineNo;
    if (skipNoise && isBlankOrComment(physical)) continue;
    if (started) line.push_back('\n');
    line += physical;
    started = true;
    for (size_t i = 0; i < physical.size(); ++i) {
      const char c = physical[i];
      if (c == '\\') {
        ++i;
      } else if (quote == 0 && (c == '"' || c == '\'')) {
        quote = c;
      } else if (c == quote) {
        quote = 0;
      }
    }
    if (quote == 0) return true;
  }
  incomplete = started && quote != 0;
  return started;
}
