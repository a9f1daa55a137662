#include "runtime/list.h"

#include <algorithm>
#include <cstring>

#include "runtime/char_class.h"
#include "runtime/text.h"

void lineAppend(Str& list, std::string_view item) {
  list.append(item);
  list.push_back('\n');
}

bool nextLine(std::string_view list, size_t& pos, Str& item) {
  item.clear();
  if (pos >= list.size()) return false;
  // Two memchr scans: find_first_of calls memchr on the set once per byte,
  // which made reading the big state files of a large tree slow.
  size_t end = list.find('\n', pos);
  const size_t stop = end == std::string_view::npos ? list.size() : end;
  if (const void* cr = std::memchr(list.data() + pos, '\r', stop - pos))
    end = static_cast<size_t>(static_cast<const char*>(cr) - list.data());
  if (end == std::string_view::npos) {
    item.assign(list.substr(pos));
    pos = list.size();
    return true;
  }
  item.assign(list.substr(pos, end - pos));
  pos = end + 1;
  if (list[end] == '\r' && pos < list.size() && list[pos] == '\n') ++pos;
  return true;
}

void listJoin(Str& list, std::string_view item, char sep) {
  if (!list.empty() && list.back() == sep) list.pop_back();
  if (!item.empty() && item.front() == sep) item.remove_prefix(1);
  if (item.empty()) return;
  if (!list.empty()) list.push_back(sep);
  list.append(item);
}

bool nextItem(std::string_view list, size_t& pos, Str& item, std::string_view seps,
              bool keepEmpty) {
  item.clear();
  const auto isSep = [&](char c) { return seps.find(c) != std::string_view::npos; };
  while (pos < list.size() && isSep(list[pos])) {
    const char c = list[pos];
    // An empty item stands where a real separator (not a blank) opens the
    // list, closes it, or follows itself: "a||b" has three items.
    if (keepEmpty && !isBlank(c) && (pos == 0 || pos + 1 == list.size() || list[pos - 1] == c)) {
      ++pos;
      return true;
    }
    ++pos;
  }
  const size_t start = pos;
  while (pos < list.size() && !isSep(list[pos])) ++pos;
  item.assign(list.substr(start, pos - start));
  return !item.empty();
}

bool nextWord(std::string_view text, size_t& pos, Str& word, std::string_view seps) {
  word.clear();
  const auto isSep = [&](char c) { return seps.find(c) != std::string_view::npos; };
  while (pos < text.size() && isSep(text[pos])) ++pos;
  if (pos >= text.size()) return false;
  char quote = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (quote == 0 && isSep(c)) break;
    word.push_back(c);
    ++pos;
    if (c == '\\' && pos < text.size()) {
      word.push_back(text[pos++]);
    } else if (quote == 0 && (c == '"' || c == '\'')) {
      quote = c;
    } else if (c == quote) {
      quote = 0;
    }
  }
  return quote == 0;
}

bool nextWordUnquoted(std::string_view text, size_t& pos, Str& word, std::string_view seps) {
  if (!nextWord(text, pos, word, seps)) return false;
  word = Str(unquote(word));
  return true;
}

namespace {

template <class Eq>
bool inListWith(std::string_view item, std::string_view list, char sep, Eq eq) {
  if (item.empty()) return false;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(sep, start);
    if (end == std::string_view::npos) end = list.size();
    if (eq(list.substr(start, end - start), item)) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

bool inList(std::string_view item, std::string_view list, char sep) {
  return inListWith(item, list, sep, [](std::string_view a, std::string_view b) { return a == b; });
}

bool inListNoCase(std::string_view item, std::string_view list, char sep) {
  return inListWith(item, list, sep, equalsNoCase);
}

StrVec splitItems(std::string_view text, std::string_view seps) {
  StrVec out;
  size_t pos = 0;
  Str item;
  while (nextItem(text, pos, item, seps)) {
    const std::string_view t = trimBoth(item);
    if (!t.empty()) out.emplace_back(t);
  }
  return out;
}

Str joinVec(const StrVec& v, char sep) {
  Str out;
  for (const Str& s : v) listJoin(out, s, sep);
  return out;
}

size_t lineCount(std::string_view text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}
