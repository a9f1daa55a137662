#include "patterns/text_pattern.h"

#include <bitset>
#include <vector>

#include "patterns/wildcard.h"
#include "runtime/char_class.h"
#include "runtime/list.h"
#include "runtime/text_file.h"

namespace {

// Deeper group nesting than this is refused rather than risking the stack.
constexpr int kMaxDepth = 64;
// Largest (instructions x text positions) state space one match may track.
constexpr uint64_t kMaxStates = uint64_t{1} << 30;

enum class Op : uint8_t {
  Lit,        // one byte, ASCII letters case-folded (c is folded)
  Exact,      // one byte exactly
  Any,        // any one byte
  Set,        // one byte of sets[x]
  Class,      // one byte of class mask (negated when neg)
  Bol,        // start of text or of a line
  Eol,        // end of text or of a line
  WordStart,  // '<'
  WordEnd,    // '>'
  Split,      // try x, then y
  Jmp,        // go to x
  Save,       // capture slot x := position
  NegLook,    // fail the whole match when the code at x matches here
  SubMatch,   // end of a negative test's code: it matched
  Match,      // end of the alternative: matched when the text is used up
};

struct Inst {
  Op op;
  unsigned char c = 0;
  bool neg = false;
  CharClass cls = CharClass::Digit;
  int x = 0, y = 0;
};

unsigned char fold(unsigned char c) {
  return c >= 'a' && c <= 'z' ? c - 32 : c;
}

bool escapeClass(unsigned char c, CharClass& cls, bool& neg) {
  neg = c >= 'A' && c <= 'Z';
  switch (c | 0x20) {
    case 'd':
      cls = CharClass::Digit;
      return true;
    case 's':
      cls = CharClass::Space;
      return true;
    case 'w':
      cls = CharClass::Word;
      return true;
    case 'x':
      cls = CharClass::Xdigit;
      return true;
    case 'p':
      cls = CharClass::PathSafer;
      return true;
    default:
      return false;
  }
}

// Index after the set that opens at S[I] ('['), or npos when it never closes.
// A ']' right after the '[' belongs to the set.
size_t setEnd(std::string_view s, size_t i) {
  size_t j = i + 1;
  if (j < s.size() && s[j] == ']') ++j;
  const size_t close = s.find(']', j);
  return close == std::string_view::npos ? close : close + 1;
}

// Index after the unit at S[I]: an escape, a set, a whole group or one byte;
// npos for a group that never closes.
size_t unitEnd(std::string_view s, size_t i) {
  if (s[i] == '\\') return i + 2 <= s.size() ? i + 2 : s.size();
  if (s[i] == '[') {
    const size_t e = setEnd(s, i);
    return e == std::string_view::npos ? i + 1 : e;
  }
  if (s[i] != '(') return i + 1;
  int depth = 0;
  for (size_t j = i; j < s.size();) {
    if (s[j] == '(') ++depth;
    if (s[j] == ')' && --depth == 0) return j + 1;
    j = (s[j] == '(' || s[j] == ')') ? j + 1 : unitEnd(s, j);
    if (j == std::string_view::npos) return j;
  }
  return std::string_view::npos;
}

// Splits S at the '|' outside groups and sets; false when a parenthesis is
// unbalanced.
bool splitAlternatives(std::string_view s, std::vector<std::string_view>& out) {
  size_t start = 0;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == ')') return false;
    if (s[i] == '|') {
      out.push_back(s.substr(start, i - start));
      start = ++i;
      continue;
    }
    i = unitEnd(s, i);
    if (i == std::string_view::npos) return false;
  }
  out.push_back(s.substr(start));
  return true;
}

class Compiler {
 public:
  std::vector<Inst> prog;
  std::vector<std::bitset<256>> sets;
  int groups = 0;

  bool alternative(std::string_view s) {
    if (!sequence(s, 0)) return false;
    emit({Op::Match});
    return true;
  }

 private:
  int emit(Inst in) {
    prog.push_back(in);
    return static_cast<int>(prog.size()) - 1;
  }
  int here() const { return static_cast<int>(prog.size()); }

  bool sequence(std::string_view s, int depth);
  bool group(std::string_view content, int depth);
  bool alternatives(const std::vector<std::string_view>& alts, int depth);
  void set(std::string_view body);
};

void Compiler::set(std::string_view body) {
  std::bitset<256> members;
  bool negate = false;
  if (!body.empty() && (body[0] == '!' || body[0] == '^') && body.size() > 1) {
    negate = true;
    body.remove_prefix(1);
  }
  CharClass cls;
  bool clsNeg;
  if (body.size() == 3 && body[0] == ':' && body[2] == ':' && escapeClass(body[1], cls, clsNeg)) {
    for (int c = 0; c < 256; ++c)
      members[c] = inClass(static_cast<unsigned char>(c), cls) != clsNeg;
  } else if (body.size() == 3 && body[0] == ':' && body[2] == ':') {
    members[static_cast<unsigned char>(body[1])] = true;
  } else {
    for (size_t i = 0; i < body.size(); ++i) {
      unsigned char lo = body[i], hi = lo;
      if (i + 2 < body.size() && body[i + 1] == '-') {
        hi = body[i + 2];
        i += 2;
      }
      for (int c = lo; c <= hi; ++c) members[c] = true;
    }
    // Letters compare without case: a member letter admits both cases.
    for (int c = 'A'; c <= 'Z'; ++c)
      if (members[c] || members[c + 32]) members[c] = members[c + 32] = true;
  }
  if (negate) members.flip();
  sets.push_back(members);
  emit({Op::Set, 0, false, CharClass::Digit, static_cast<int>(sets.size()) - 1});
}

bool Compiler::sequence(std::string_view s, int depth) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char ch = s[i];
    if (ch == '\\') {
      if (i + 1 >= s.size()) {
        emit({Op::Exact, '\\'});
        ++i;
        continue;
      }
      Inst in{Op::Exact, static_cast<unsigned char>(s[i + 1])};
      if (escapeClass(in.c, in.cls, in.neg)) in.op = Op::Class;
      emit(in);
      i += 2;
    } else if (ch == '[' && setEnd(s, i) != std::string_view::npos) {
      const size_t end = setEnd(s, i);
      set(s.substr(i + 1, end - i - 2));
      i = end;
    } else if (ch == '*') {
      while (i < s.size() && s[i] == '*') ++i;
      // The shortest run first: leave the loop before taking another byte.
      const int loop = emit({Op::Split});
      emit({Op::Any});
      emit({Op::Jmp, 0, false, CharClass::Digit, loop});
      prog[loop].x = here();
      prog[loop].y = loop + 1;
    } else if (ch == '(') {
      const size_t end = unitEnd(s, i);
      if (end == std::string_view::npos || !group(s.substr(i + 1, end - i - 2), depth + 1))
        return false;
      i = end;
    } else if (ch == ')') {
      return false;
    } else {
      Op op = Op::Lit;
      if (ch == '?') op = Op::Any;
      if (ch == '^') op = Op::Bol;
      if (ch == '$') op = Op::Eol;
      if (ch == '<') op = Op::WordStart;
      if (ch == '>') op = Op::WordEnd;
      emit({op, fold(ch)});
      ++i;
    }
  }
  return true;
}

bool Compiler::alternatives(const std::vector<std::string_view>& alts, int depth) {
  std::vector<int> exits;
  for (size_t k = 0; k < alts.size(); ++k) {
    const bool last = k + 1 == alts.size();
    const int split = last ? -1 : emit({Op::Split});
    if (split >= 0) prog[split].x = split + 1;
    if (!sequence(alts[k], depth)) return false;
    if (!last) {
      exits.push_back(emit({Op::Jmp}));
      prog[split].y = here();
    }
  }
  for (int j : exits) prog[j].x = here();
  return true;
}

bool Compiler::group(std::string_view content, int depth) {
  if (depth > kMaxDepth) return false;
  char op = '1';
  bool capture = true;
  if (content.size() >= 2 && (content[1] == '=' || content[1] == '-')) {
    op = content[0];
    capture = content[1] == '=';
    content.remove_prefix(2);
  }
  if (std::string_view("1?*+!^").find(op) == std::string_view::npos) return false;
  std::vector<std::string_view> alts;
  if (!splitAlternatives(content, alts)) return false;
  // Groups are numbered in the order their '(' stand in the pattern.
  const int slot = capture ? 2 * groups++ : -1;
  const auto save = [&](int which) {
    if (slot >= 0) emit({Op::Save, 0, false, CharClass::Digit, slot + which});
  };
  const auto body = [&] {
    save(0);
    const bool ok = alternatives(alts, depth);
    save(1);
    return ok;
  };
  if (op == '1') return body();
  if (op == '?') {
    const int split = emit({Op::Split});
    prog[split].x = split + 1;
    if (!body()) return false;
    prog[split].y = here();
    return true;
  }
  if (op == '*') {
    const int loop = emit({Op::Split});
    prog[loop].x = loop + 1;
    if (!body()) return false;
    emit({Op::Jmp, 0, false, CharClass::Digit, loop});
    prog[loop].y = here();
    return true;
  }
  if (op == '+') {
    const int top = here();
    if (!body()) return false;
    const int split = emit({Op::Split, 0, false, CharClass::Digit, top});
    prog[split].y = here();
    return true;
  }
  // A negative test: its code sits behind a jump and ends in SubMatch.
  const int look = emit({Op::NegLook});
  const int skip = emit({Op::Jmp});
  prog[look].x = here();
  if (!alternatives(alts, depth)) return false;
  emit({Op::SubMatch});
  prog[skip].x = here();
  save(0);
  save(1);
  return true;
}

bool isWordAt(std::string_view t, size_t i) {
  return i < t.size() && isWord(t[i]);
}

class Machine {
 public:
  Machine(const Compiler& c, std::string_view text) : c_(c), t_(text) {
    const uint64_t states = c.prog.size() * (text.size() + 1);
    if (states <= kMaxStates) visited_.assign(states / 64 + 1, 0);
    slots_.assign(static_cast<size_t>(2 * c.groups), -1);
  }

  /// Runs the alternative; captures are left in slots().
  bool matches() { return !visited_.empty() && run(0, 0, slots_) && !abort_; }
  const std::vector<int64_t>& slots() const { return slots_; }
  /// A negative test matched: no other alternative of the list may match.
  bool aborted() const { return abort_; }

 private:
  struct Job {
    int pc;
    size_t pos;
    int restoreSlot;  // >= 0: put OLD back into this capture slot
    int64_t old;
  };

  bool seen(int pc, size_t pos) {
    const uint64_t i = static_cast<uint64_t>(pc) * (t_.size() + 1) + pos;
    uint64_t& word = visited_[i / 64];
    const uint64_t bit = uint64_t{1} << (i % 64);
    if (word & bit) return true;
    word |= bit;
    return false;
  }

  bool step(const Inst& in, size_t& pos) const;
  bool run(int pc, size_t pos, std::vector<int64_t>& slots);

  const Compiler& c_;
  std::string_view t_;
  std::vector<uint64_t> visited_;
  std::vector<int64_t> slots_;
  bool abort_ = false;
};

// One consuming or testing instruction; false when it fails here.
bool Machine::step(const Inst& in, size_t& pos) const {
  const size_t n = t_.size();
  const unsigned char b = pos < n ? static_cast<unsigned char>(t_[pos]) : 0;
  switch (in.op) {
    case Op::Lit:
      return pos < n && fold(b) == in.c && ++pos;
    case Op::Exact:
      return pos < n && b == in.c && ++pos;
    case Op::Any:
      return pos < n && ++pos;
    case Op::Set:
      return pos < n && c_.sets[static_cast<size_t>(in.x)][b] && ++pos;
    case Op::Class:
      return pos < n && inClass(b, in.cls) != in.neg && ++pos;
    case Op::Bol:
      return pos == 0 || t_[pos - 1] == '\n' || t_[pos - 1] == '\r';
    case Op::Eol:
      return pos == n || b == '\n' || b == '\r';
    case Op::WordStart:
      return isWordAt(t_, pos) && (pos == 0 || !isWordAt(t_, pos - 1));
    case Op::WordEnd:
      return pos > 0 && isWordAt(t_, pos - 1) && !isWordAt(t_, pos);
    default:
      return false;
  }
}

// Depth-first over an explicit stack, never recursing on the text. A state
// (instruction, position) that was reached once is never explored again: its
// outcome cannot differ, and this bounds the work by program size x text size.
bool Machine::run(int startPc, size_t startPos, std::vector<int64_t>& slots) {
  std::vector<Job> stack{{startPc, startPos, -1, 0}};
  while (!stack.empty()) {
    const Job job = stack.back();
    stack.pop_back();
    if (job.restoreSlot >= 0) {
      slots[static_cast<size_t>(job.restoreSlot)] = job.old;
      continue;
    }
    int pc = job.pc;
    size_t pos = job.pos;
    while (!seen(pc, pos)) {
      const Inst& in = c_.prog[static_cast<size_t>(pc)];
      if (in.op == Op::Split) {
        stack.push_back({in.y, pos, -1, 0});
        pc = in.x;
      } else if (in.op == Op::Jmp) {
        pc = in.x;
      } else if (in.op == Op::Save) {
        stack.push_back({0, 0, in.x, slots[static_cast<size_t>(in.x)]});
        slots[static_cast<size_t>(in.x)] = static_cast<int64_t>(pos);
        ++pc;
      } else if (in.op == Op::NegLook) {
        std::vector<int64_t> scratch(slots.size(), -1);
        if (run(in.x, pos, scratch) || abort_) {
          abort_ = true;  // a negative test that matches ends the whole match
          return false;
        }
        ++pc;
      } else if (in.op == Op::SubMatch) {
        return true;
      } else if (in.op == Op::Match) {
        if (pos == t_.size()) return true;
        break;
      } else if (step(in, pos)) {
        ++pc;
      } else {
        break;
      }
    }
  }
  return false;
}

bool matchList(std::string_view text, std::string_view patterns, TextCaptures* caps) {
  text = stripDotPrefixes(text, patterns);
  std::vector<std::string_view> alts;
  if (!splitAlternatives(patterns, alts)) return false;
  if (alts.size() > 1 && alts.back().empty()) alts.pop_back();  // a trailing bar adds nothing
  for (std::string_view alt : alts) {
    Compiler compiler;
    if (!compiler.alternative(alt)) continue;
    Machine m(compiler, text);
    if (!m.matches()) {
      if (m.aborted()) return false;
      continue;
    }
    if (caps != nullptr) {
      *caps = TextCaptures{};
      caps->matched = true;
      caps->length[0] = static_cast<int64_t>(text.size());
      caps->texts[0] = Str(text);
      const std::vector<int64_t>& s = m.slots();
      for (size_t g = 0; g + 1 < s.size() && caps->count < 9; g += 2) {
        if (s[g] < 0 || s[g + 1] < s[g]) continue;
        const int k = ++caps->count;
        caps->start[k] = s[g];
        caps->length[k] = s[g + 1] - s[g];
        caps->texts[k] =
            Str(text.substr(static_cast<size_t>(s[g]), static_cast<size_t>(caps->length[k])));
      }
    }
    return true;
  }
  return false;
}

}  // namespace

bool textMatch(std::string_view text, std::string_view patterns) {
  return matchList(text, patterns, nullptr);
}

bool textMatchCaptures(std::string_view text, std::string_view patterns, TextCaptures& caps) {
  caps = TextCaptures{};
  return matchList(text, patterns, &caps);
}

bool textAllow(std::string_view text, std::string_view yes, std::string_view no,
               TextCaptures* caps) {
  if (caps != nullptr) *caps = TextCaptures{};
  if (!no.empty() && textMatch(text, no)) return false;
  if (yes.empty()) return true;
  return matchList(text, yes, caps);
}

bool textAllowNamePath(std::string_view name, std::string_view path, std::string_view yes,
                       std::string_view no) {
  return allowNamePathWith(textMatch, name, path, yes, no);
}

bool textMatchAnyDir(std::string_view path, std::string_view patterns) {
  return anyComponent(path, [patterns](std::string_view c) { return textMatch(c, patterns); });
}

bool textAllowByDirs(std::string_view path, std::string_view yes, std::string_view no) {
  return allowWith(textMatchAnyDir, path, yes, no);
}

bool textFindLine(std::string_view text, std::string_view yes, std::string_view no, int64_t limit,
                  Str& line, TextCaptures* caps) {
  size_t pos = 0;
  int64_t count = 0;
  while (nextLine(text, pos, line)) {
    if (textAllow(line, yes, no, caps)) return true;
    if (limit > 0 && ++count >= limit) break;
  }
  line.clear();
  return false;
}

bool textFindLineInFile(const Str& path, std::string_view yes, std::string_view no, int64_t limit,
                        Str& line, TextCaptures* caps) {
  Str text;
  if (!readTextFile(path, text)) return false;
  return textFindLine(text, yes, no, limit, line, caps);
}
