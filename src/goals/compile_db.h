#pragma once
#include <string_view>

#include "project/project_state.h"
#include "project/work_dirs.h"
#include "runtime/str.h"

/// The compile commands of a project's own steps, in its build directory.
inline constexpr const char* kOwnCompileCommandsName = "TXT_COMPILE_COMMANDS";
/// Those of the project and of every project below it.
inline constexpr const char* kTreeCompileCommandsName = "TXT_COMPILE_COMMANDS_TREE";

/// One entry of a compilation database, as one line of JSON: the job that
/// compiles SOURCE into OUTPUT with the shell COMMAND, run in DIRECTORY. A
/// single command becomes its "arguments" (without a launcher such as
/// ccache); anything more for the shell stays a "command".
Str compileCommandEntry(std::string_view directory, std::string_view source,
                        std::string_view output, std::string_view command);

/// Notes that this run's steps compile SOURCE into OUTPUT with COMMAND.
void noteCompileCommand(const Str& source, const Str& output, const Str& command);

/// Writes PROJECT's compile commands and, with them, those of the
/// projects below it; at the top level also compile_commands.json into the
/// build directory, linked from the project directory. With COMPLETE every
/// compiling step ran, so an output not compiled this time is gone; without,
/// the entries of this run replace those of the same outputs. Each file is
/// written only when its content changes.
bool writeCompileCommands(const ProjectState& project, bool top, bool complete);
