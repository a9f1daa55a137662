#pragma once
#include <string_view>

#include "config/conf_line.h"
#include "config/var_store.h"
#include "runtime/str.h"

/// The extra rules of configuration files, tried before assignments and the
/// command table: LS_RESTORE_LINKS, quiet-mode skips, varsVerifyObsolete and
/// `run` with a return-code mapping ("--rcc 0=1,0=*").
void confFileCallback(ConfLine& line, VarStore& vars, std::string_view evalName, Str& errors);

/// The command table (echo, export, varsDump, envVarsDump, envVarsClearExcept,
/// cd/chdir, run, runOk, __cmd_error__); sets LINE.handled and LINE.result.
bool runConfCommand(ConfLine& line, VarStore& vars, std::string_view evalName, Str& errors);

/// Prints the variables whose names match PATTERNS ("NAME" or "PREFIX*";
/// empty means all) between a header and a footer naming TITLE.
bool varsDump(VarStore& vars, std::string_view patterns, std::string_view title);

/// The same for the process environment.
bool envVarsDump(std::string_view patterns, std::string_view title);

/// `export`: a list of names, or one assignment with a quoted or numeric
/// value; sets the variables and copies them into the environment.
bool exportVariables(std::string_view args, VarStore& vars, Str& errors);

/// Applies a return-code mapping "NEW=OLD,..." (OLD may be '*') to CODE.
int mapReturnCode(std::string_view mapping, int code);
