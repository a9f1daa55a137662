#pragma once
#include <cstdint>
#include <optional>

#include "fs/file_status.h"
#include "goals/output_record.h"
#include "runtime/str.h"

/// The file-system questions the up-to-date check asks, behind one seam so
/// that its tests can answer them from a fake file system.
class FileProbe {
 public:
  virtual ~FileProbe() = default;
  /// The status of PATH (links followed).
  virtual FileStatus status(const Str& path) = 0;
  /// The content hash of PATH while its status is EXPECTED; nullopt when it is not.
  virtual std::optional<uint64_t> digest(const Str& path, const FileStatus& expected) = 0;
  /// The content of PATH when it is a regular file of at most MAX_BYTES.
  virtual bool read(const Str& path, int64_t maxBytes, Str& text, Str& why) = 0;
};

/// What the caller knows about one output before deciding.
struct OutputJob {
  Str output;
  Str signature;      ///< commandSignature of the expanded command
  Str depFile;        ///< the dependency file the command writes; empty when none
  Str baseDir;        ///< the directory the command runs in
  StrVec inputs;      ///< always prerequisites: the source, or the objects and libraries
  StrVec tools;       ///< the programs the command runs, as found on PATH
  StrVec searchDirs;  ///< the include search order (includeSearchDirs); empty for a link
};

/// The decision for one output, with its reason as data.
struct UpToDate {
  bool dirty = false;
  Str reason;  ///< why it must be made again: "no record", "newer prerequisite X", ...
  /// When up to date: the record with the statuses of files whose time
  /// changed but whose bytes did not, to be stored.
  std::optional<OutputRecord> refreshed;
  /// When dirty: the statuses taken now, before the job starts, to be
  /// completed by recordAfterJob once it has succeeded.
  OutputRecord before;
};

/// Decides whether JOB's output must be made again, comparing each file of
/// its RECORD (nullptr when there is none) with its current status; a
/// status that differs is forgiven when the content hash is the recorded one.
UpToDate decideOutput(const OutputJob& job, const OutputRecord* record, FileProbe& fs);

/// The record of JOB's output once its job succeeded: BEFORE with the
/// prerequisites of the dependency file, the output's status and the files
/// that already stood where a header could be shadowed. A file not in BEFORE
/// whose status changed at or after STARTED (file-system time taken before
/// the job started) may have changed under the compiler and is unsure.
OutputRecord recordAfterJob(const OutputJob& job, OutputRecord before, int64_t started,
                            FileProbe& fs);
