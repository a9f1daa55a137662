#pragma once
#include <string_view>

#include "runtime/str.h"

/// The command log's name in the build directory.
inline constexpr const char* kCommandLogName = "TXT_CMD_LOG";

/// What a command depends on besides its inputs: its text and the content of
/// every "@file" it names (the flag files of the build directory).
Str commandSignature(std::string_view command);

/// True when OUTPUT has no record, or was made by another command.
bool commandChanged(const Str& output, const Str& signature);

/// Forgets OUTPUT's record before its job starts: a job that never finishes
/// (interrupted, killed, failed) leaves its output without one, so the next
/// run makes it again.
void dropCommandRecord(const Str& output);

/// Records the commands of the finished command jobs that succeeded.
void recordFinishedCommands();
