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

bool lineEndsAt(std::string_view s, size_t i) {
  return i >= s.size() || s[i] == '\r' || s[i] == '\n';
}

// The whole line after the indentation is the command; comments stay in it.
bool makeCommand(std::string_view line, ConfLine& out) {
  out.kind = LineKind::Command;
  out.op = "cmd";
  out.isAssignment = false;
  out.value = Str(trimEnd(line.substr(out.indent.size()), " \t\r\n"));
  out.end = line.size();
  out.complete = true;
  return true;
}

// The indentation and the head: "include ", "-include " or an identifier.
// Returns the offset after the head, or npos for a line without one.
size_t parseHead(std::string_view line, ConfLine& out) {
  size_t i = skipBlanks(line, 0);
  out.indent = Str(line.substr(0, i));
  const std::string_view rest = line.substr(i);
  if (rest.starts_with("include ")) {
    out.name = "include";
    out.includeKind = '.';
    return i + 8;
  }
  if (rest.starts_with("-include ")) {
    out.name = "-include";
    out.includeKind = '-';
    return i + 9;
  }
  if (i >= line.size() || !isWord1(line[i])) return std::string_view::npos;
  const size_t start = i;
  while (i < line.size() && isWord(line[i])) ++i;
  out.name = Str(line.substr(start, i - start));
  return i;
}

// Everything after the keyword is the path; no comment is recognised.
bool parseInclude(std::string_view line, size_t j, ConfLine& out) {
  out.kind = LineKind::Include;
  out.op = "inc";
  std::string_view path = trimEnd(line.substr(j), " \t\r\n");
  if (enclosedInQuotes(path)) path = path.substr(1, path.size() - 2);
  out.value = Str(path);
  out.end = line.size();
  out.complete = true;
  return true;
}

// The assignment operator at J; returns the offset after it, or npos when
// there is none (the line is then a command).
size_t parseOperator(std::string_view line, size_t j, ConfLine& out) {
  if (line[j] == '=') {
    out.op = "=";
    return j + 1;
  }
  if (std::string_view(":*/%+-").find(line[j]) != std::string_view::npos && j + 1 < line.size() &&
      line[j + 1] == '=') {
    out.op = Str(line.substr(j, 2));
    return j + 2;
  }
  return std::string_view::npos;
}

// A value of one token (quoted string, identifier or number) followed only by
// blanks or a comment. Returns false when the value is something else.
bool parseSingleToken(std::string_view line, size_t j, size_t tokEnd, ConfLine& out) {
  const size_t after = skipBlanks(line, tokEnd);
  const bool lineEnds = lineEndsAt(line, after);
  if (!lineEnds && !commentAt(line, after)) return false;
  std::string_view token = line.substr(j, tokEnd - j);
  if (token.front() == '"' || token.front() == '\'') {
    out.quote = Str(1, token.front());
    token = token.substr(1, token.size() - 2);
    if (!token.empty() && (token.front() == '"' || token.front() == '\'')) {
      out.badQuote = true;
      out.complete = false;
      return true;
    }
  }
  out.value = Str(token);
  out.hasComment = !lineEnds;
  out.end = tokEnd;
  out.complete = true;
  return true;
}

// Several words up to a comment: only step command lines (mode 'v') take
// them unquoted.
bool parseMultiWord(std::string_view line, size_t j, std::string_view mode, ConfLine& out) {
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

bool parseAssignment(std::string_view line, size_t j, std::string_view mode, ConfLine& out) {
  out.kind = LineKind::Assignment;
  out.isAssignment = true;
  j = skipBlanks(line, j);
  if (trimEnd(trimEnd(line.substr(j), "\r\n"), " \t").empty()) {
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
    return makeCommand(line, out);  // "echo -=-=-" prints, it assigns nothing
  }
  if (tokEnd != std::string_view::npos && parseSingleToken(line, j, tokEnd, out))
    return out.complete;
  return parseMultiWord(line, j, mode, out);
}

}  // namespace

bool isBlankOrComment(std::string_view line) {
  const size_t i = skipBlanks(line, 0);
  return i >= line.size() || commentAt(line, i);
}

bool parseConfLine(std::string_view line, std::string_view mode, ConfLine& out) {
  out = ConfLine{};
  const size_t i = parseHead(line, out);
  if (i == std::string_view::npos) return false;
  const size_t j = skipBlanks(line, i);
  if (out.includeKind != 0) return parseInclude(line, j, out);
  if (lineEndsAt(line, j)) {
    out.kind = LineKind::Command;
    out.op = "cmd";
    out.value = out.name;
    out.end = j;
    out.complete = true;
    return true;
  }
  const size_t valueStart = parseOperator(line, j, out);
  if (valueStart == std::string_view::npos) return makeCommand(line, out);
  return parseAssignment(line, valueStart, mode, out);
}

bool readLogicalLine(std::string_view text, size_t& pos, int64_t& lineNo, std::string_view mode,
                     Str& line, bool& incomplete, int64_t* firstLineNo) {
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
    if (!started && firstLineNo != nullptr) *firstLineNo = lineNo;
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
