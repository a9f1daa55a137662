#include "jobs/make_flags.h"

#include "runtime/number.h"

namespace {

constexpr std::string_view kAuth = "--jobserver-auth=";
constexpr std::string_view kFds = "--jobserver-fds=";
constexpr std::string_view kFifo = "fifo:";

// The next blank-separated word of TEXT from POS; false at the end. A
// backslash keeps the blank after it in the word, as make writes them.
bool nextWord(std::string_view text, size_t& pos, std::string_view& word) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  if (pos >= text.size()) return false;
  const size_t start = pos;
  while (pos < text.size() && text[pos] != ' ' && text[pos] != '\t') {
    if (text[pos] == '\\' && pos + 1 < text.size()) ++pos;
    ++pos;
  }
  word = text.substr(start, pos - start);
  return true;
}

bool isJobserverWord(std::string_view w) {
  return w.starts_with(kAuth) || w.starts_with(kFds);
}

// "-j", "-j8", "--jobs", "--jobs=8": the job count that make passes on.
bool isJobsWord(std::string_view w) {
  if (w == "--jobs" || w.starts_with("--jobs=")) return true;
  if (!w.starts_with("-j")) return false;
  for (char c : w.substr(2))
    if (c < '0' || c > '9') return false;
  return true;
}

JobServerAuth parseAuth(std::string_view word) {
  JobServerAuth auth;
  auth.word = Str(word);
  std::string_view value = word.substr(word.find('=') + 1);
  auth.form = JobServerAuth::Form::Unusable;
  if (value.starts_with(kFifo)) {
    value.remove_prefix(kFifo.size());
    if (value.empty() || word.starts_with(kFds)) return auth;
    auth.form = JobServerAuth::Form::Fifo;
    auth.path = Str(value);
    return auth;
  }
  const size_t comma = value.find(',');
  if (comma == std::string_view::npos) return auth;
  const auto r = parseInt32(value.substr(0, comma));
  const auto w = parseInt32(value.substr(comma + 1));
  // Negative descriptors are how make says that this process may not use
  // its jobserver.
  if (!r || !w || *r < 0 || *w < 0) return auth;
  auth.form = JobServerAuth::Form::Pipe;
  auth.readFd = *r;
  auth.writeFd = *w;
  return auth;
}

}  // namespace

JobServerAuth findJobServer(std::string_view makeflags) {
  std::string_view last;
  size_t pos = 0;
  std::string_view word;
  while (nextWord(makeflags, pos, word) && word != "--")
    if (isJobserverWord(word)) last = word;
  if (last.empty()) return {};
  return parseAuth(last);
}

Str makeflagsForPool(std::string_view inherited, int jobs, std::string_view fifoPath) {
  Str out;
  size_t pos = 0;
  std::string_view word;
  std::string_view definitions;
  while (nextWord(inherited, pos, word)) {
    if (word == "--") {
      definitions = inherited.substr(pos - word.size());
      break;
    }
    if (isJobserverWord(word) || isJobsWord(word)) continue;
    out += Str(word) + " ";
  }
  out += "-j" + std::to_string(jobs) + " " + Str(kAuth) + Str(kFifo) + Str(fifoPath);
  if (!definitions.empty()) out += " " + Str(definitions);
  return out;
}
