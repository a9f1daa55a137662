#pragma once
#include <functional>
#include <string_view>

#include "config/conf_line.h"
#include "config/var_store.h"
#include "runtime/str.h"

/// Called for every parsed line an include did not take; may set handled and result.
using LineCallback =
    std::function<void(ConfLine& line, VarStore& vars, std::string_view evalName, Str& errors)>;

/// Told of each assignment a file makes: the name, the file and the line.
using AssignNote = std::function<void(std::string_view name, const Str& file, int64_t line)>;

/// Everything one evaluation needs besides its text.
struct EvalContext {
  VarStore& vars;
  std::string_view evalName;    ///< "conf" for configuration files
  LineCallback callback;        ///< may be empty
  Str& errors;                  ///< messages, one per line; cleared after each good line
  std::string_view mode;        ///< "L" for configuration files
  StrVec* chain = nullptr;      ///< files being evaluated, to refuse recursion
  StrVec* evaluated = nullptr;  ///< every file evaluated
  AssignNote onAssign;          ///< may be empty
};

/// Evaluates TEXT line by line: expansion, parsing, includes, the callback,
/// assignments and commands. FILE (may be empty) names the text.
bool Eval(std::string_view text, EvalContext& ctx, const Str& file);

/// Reads one configuration file once and evaluates it; logs its errors.
bool readConfFile(const Str& path);
