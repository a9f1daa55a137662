#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "fs/file_status.h"
#include "runtime/str.h"

/// What an entry of an output's record stands for.
enum class EntryKind : char {
  Prerequisite = 'p',  ///< a source, header, object or library the output is made from
  Tool = 't',          ///< a program the command runs (the compiler)
  DepFile = 'd',       ///< the dependency file the compiler wrote
  SeenHeader = 'x',    ///< a file that could take a header's place, and already existed
};

/// One file of a record, with its status taken before the job started.
struct RecordEntry {
  EntryKind kind = EntryKind::Prerequisite;
  Str path;
  FileStatus status;
  std::optional<uint64_t> digest;  ///< content hash that goes with STATUS, when known
  bool unsure = false;             ///< may have changed while the job ran: never taken as current

  bool operator==(const RecordEntry&) const = default;
};

/// Everything known about how an output was made: the command, the output
/// as the job left it, and each file it was made from.
struct OutputRecord {
  Str output;
  Str signature;
  FileStatus outputStatus;
  std::optional<uint64_t> outputDigest;  ///< content hash that goes with OUTPUT_STATUS
  std::vector<RecordEntry> entries;

  bool operator==(const OutputRecord&) const = default;
};

/// The line (with its line end) that stores RECORD in the command log.
Str recordLine(const OutputRecord& record);

/// The line that forgets OUTPUT's record.
Str forgetLine(std::string_view output);

/// One line of the command log: a record, or the output to forget.
struct LogLine {
  std::optional<OutputRecord> record;
  Str forget;
};

/// Reads one line (without its line end); nullopt when it is damaged, cut
/// short or of another format.
std::optional<LogLine> parseLogLine(std::string_view line);
