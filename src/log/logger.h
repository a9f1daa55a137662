#pragma once
#include <bitset>
#include <cstdarg>
#include <cstdint>
#include <string_view>

#include "runtime/str.h"

#define KW_PRINTF(fmtIndex, argIndex) __attribute__((format(printf, fmtIndex, argIndex)))

/// Moves to the start of a terminal's line and clears it.
inline constexpr std::string_view kEraseLine = "\r\x1b[K";

/// Message levels: negative debug, 0 info, 1 warning, 2 error; 3 and above
/// fall into the debug class and show only at threshold 3 or higher.
enum LogLevel : int { kDebug = -1, kInfo = 0, kWarning = 1, kError = 2 };

/// Writes one formatted line to standard error when LEVEL reaches the
/// threshold; false on a write failure or a missing format.
bool logMsg(int level, const char* fmt, ...) KW_PRINTF(2, 3);

/// logMsg with the arguments as a va_list.
bool logMsgV(int level, const char* fmt, va_list args);

/// Logs TEXT as it is; an empty TEXT writes an empty line.
bool logText(int level, std::string_view text);

/// Logs A immediately followed by B.
bool logJoin(int level, std::string_view a, std::string_view b);

/// Writes a bare empty line (no prefix, not counted) when LEVEL is shown.
bool logEmpty(int level);

/// A numbered block: an empty line, "TITLE (n) line SUFFIX" per line of TEXT
/// (or "TITLE (-) SUFFIX" when it has none), an empty line.
bool logLines(int level, std::string_view title, std::string_view text, std::string_view suffix,
              bool unnumbered = false);

/// Number of messages logged so far in LEVEL's class.
int64_t logCount(int level);

/// Messages below LEVEL are neither written nor counted.
void setThreshold(int32_t level);

/// With ON, error lines are written even when the threshold hides them (and
/// are still not counted then): a quiet instance whose parent shows its errors.
void setErrorsAlwaysWritten(bool on);

/// A block in one piece, however many threads log: the line HEAD (a message
/// of LEVEL, counted when the threshold shows it), then TEXT as it is, then
/// the bytes of the file FD from its start (none when -1), ended by a line
/// end. Written whatever the threshold: it holds what a job wrote, which
/// was never the logger's to hide.
bool logBlock(int level, std::string_view head, std::string_view text, int fd = -1);

/// Writes TEXT to standard error as it is, in turn with the log's lines and
/// those of the other instances; not counted, whatever the threshold.
bool writeStderr(std::string_view text);

/// Writes TEXT as it is (lines another instance logged) when a message of
/// LEVEL would be written; not counted.
bool logRaw(int level, std::string_view text);
int32_t logThreshold();

/// With ON, what is written from now on is also kept (and what was kept is
/// dropped): the lines a skipped run would write again.
void keepWrittenLines(bool on);

/// What was written since keepWrittenLines(true).
Str writtenLines();

/// Sets the name field shown in every line, cut to 40 bytes.
bool setName(std::string_view name);

/// Takes the trace settings of the options: VERBOSE (-v), the -D LETTERS
/// and the -D WORDS that name variable dumps.
void setTraceSettings(bool verbose, const std::bitset<128>& letters, const StrSet& words);

/// True with -v.
bool verboseOn();

/// True when the -D LETTER was given (regardless of -v): for what a letter
/// switches that is not a message (copies of internal files, a format).
bool debugLetterOn(char letter);

/// The switch of a trace message: its -D letter, and whether a verbose run
/// shows it without the letter. A plain letter converts to a trace key.
struct TraceKey {
  char letter;
  bool alsoVerbose = true;
  constexpr TraceKey(char c) : letter(c) {}  // NOLINT(google-explicit-constructor)
};

/// The key of a trace too detailed for -v alone: shown only with its -D letter.
constexpr TraceKey letterOnly(char letter) {
  TraceKey key(letter);
  key.alsoVerbose = false;
  return key;
}

/// True when the variable dump at LABEL is wanted: verbose and "-D all" or "-D LABEL".
bool dumpWanted(std::string_view label);

/// A trace message: shown when KEY is on, at debug level when verbose, else at info level.
bool logTrace(TraceKey key, const char* fmt, ...) KW_PRINTF(2, 3);

/// A numbered block of trace lines under TITLE (as logLines), shown as logTrace is.
bool logTraceLines(TraceKey key, std::string_view title, std::string_view text);

/// A bare empty line between trace messages, shown as logTrace is.
bool logTraceEmpty(TraceKey key);

/// A positive NS sets the time reference; 0 takes now unless one is set.
void setTimeRef(int64_t ns);

/// Monotonic time elapsed since the reference.
int64_t elapsedNs();
