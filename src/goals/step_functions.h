#pragma once
#include <string_view>

#include "project/project_state.h"
#include "runtime/str.h"

/// The arguments of a step function call: the text after its name, as
/// written (variable references not yet expanded), and the project the
/// step runs in.
class CallArgs {
 public:
  CallArgs(std::string_view rest, const ProjectState& project) : rest_(rest), project_(project) {}
  /// The project model the function works on.
  const ProjectState& project() const { return project_; }
  /// The next token, its quotes removed and its references expanded; empty
  /// when there is none.
  Str next();
  /// Every token not taken yet, as next() gives them.
  StrVec remaining();
  /// Everything not taken yet, trimmed and expanded.
  Str rest() const;
  /// Everything not taken yet, trimmed, as written.
  std::string_view rawRest() const;
  /// True when nothing but a comment follows; else logs "Unexpected extra arguments".
  bool noExtra() const;

 private:
  std::string_view rest_;
  size_t pos_ = 0;
  const ProjectState& project_;
};

/// True when the first word of TEXT ends in "()".
bool isStepFunctionCall(std::string_view text);

/// Runs the step function TEXT calls (its name and arguments) on PROJECT.
/// RESULT takes its result text. While the context is skipped, every
/// function but the two context setters is skipped and succeeds.
bool callStepFunction(std::string_view text, const ProjectState& project, Str& result);

/// The project context: the working directory is PROJECT's directory.
bool setContextProj(const ProjectState& project);

/// The context of PROJECT's architecture ARCH: its object directory
/// (created), its binary type; an architecture that is not active skips the
/// context.
bool setContextArch(const ProjectState& project, std::string_view arch);
