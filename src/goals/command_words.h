#pragma once
#include <functional>
#include <string_view>

#include "runtime/str.h"

/// One word of a shell command line, its quotes and escapes removed.
struct ShellWord {
  Str text;
  bool commandStart = false;  ///< the first word of a simple command
  bool expands = false;       ///< holds an unquoted '$' or '`': the shell changes it
};

/// The words of COMMAND as a POSIX shell splits them; "&&", "||", ';',
/// '|', '&', '(', ')' and line ends separate commands and are not words.
std::vector<ShellWord> shellWords(std::string_view command);

/// The words of a response ("@file") file as GCC reads them: blanks
/// separate, quotes group, a backslash takes the next byte.
StrVec responseFileWords(std::string_view text);

/// True for a program that runs the compiler named after it (ccache, distcc, ...).
bool isLauncher(std::string_view word);

/// The programs COMMAND runs: the first word of each simple command, after
/// variable assignments and a launcher such as ccache or distcc; words the
/// shell would still change are left out.
StrVec commandTools(std::string_view command);

/// Gives the content of the flag file a "@file" word names (nullptr when it
/// cannot be read).
using FlagFileText = std::function<const Str*(const Str& word)>;

/// The directories a compiler searches for a quoted #include, in order:
/// SOURCE_DIR, then those of -iquote, -I, -isystem and -idirafter in COMMAND
/// and its flag files. Relative ones are taken against BASE_DIR; each ends
/// with '/'.
StrVec includeSearchDirs(std::string_view command, const FlagFileText& flagFile,
                         std::string_view sourceDir, std::string_view baseDir);

/// The paths through which a file could take HEADER's place for the
/// compiler: HEADER's name below each search directory, in a directory of
/// SEARCH_DIRS that comes before one HEADER is found through.
StrVec shadowCandidates(std::string_view header, const StrVec& searchDirs);
