#pragma once
#include <string_view>

#include "runtime/str.h"

/// The words of COMMAND when the shell would do nothing with it but split it
/// into words and run the program the first names: plain words, and words
/// quoted with '...' or with "..." holding no $, ` or \. A leading "exec" is
/// dropped, as the program then takes the shell's place anyway. False (WORDS
/// empty) for anything else: expansions, redirections, operators, variable
/// assignments, globs, and a first word that is a shell builtin or keyword.
bool simpleCommandWords(std::string_view command, StrVec& words);
