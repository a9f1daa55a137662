#pragma once
#include <cstdint>
#include <map>
#include <string_view>

#include "fs/file_info.h"
#include "runtime/str.h"

/// Listed paths and their records; directories carry a trailing '/'.
using ScanMap = std::map<Str, FileInfo>;

/// Totals of one or more listings; the caller zeroes them.
struct ScanCounters {
  int64_t dirs = 0;
  int64_t files = 0;
  int64_t newestMtime = 0;
  int64_t largestSize = 0;
  int64_t totalSize = 0;
  int64_t untimed = 0;  ///< non-directories whose time is 0
  Str errors;           ///< error lines, each ending in "\n"
  StrSet wrongPaths;    ///< missing start paths, each reported once
  StrVec tooLong;       ///< entries left out: their paths exceed the system's limit
  StrSet skippedLinks;  ///< links that a filter for files or directories left out
  StrSet readDirs;      ///< every directory opened, as opened (readable or not)
};

/// Lists the trees under the START paths (path patterns, '|'-separated;
/// nothing or no match lists the working directory) into OUT, keeping what
/// passes YES and NO and is of kind TYPE_FILTER (None: any; Executable:
/// executable regular files). OPTIONS: '.' one level only, 'L' follow links (implies 'S'),
/// 'S' a start link to a directory is an entry. An entry whose absolute path
/// no system call takes is left out (noted in COUNTERS). False when a start
/// path was missing.
bool lsFsWP(std::string_view options, ScanMap& out, ScanCounters* counters, std::string_view start,
            std::string_view yes, std::string_view no, FileKind typeFilter = FileKind::None);

/// lsFsWP with literal START paths (no pattern expansion); an empty vector
/// lists the working directory.
bool lsFsPaths(std::string_view options, ScanMap& out, ScanCounters* counters, const StrVec& starts,
               std::string_view yes, std::string_view no, FileKind typeFilter = FileKind::None);

/// lsFsWP without pattern lists.
bool lsFs(std::string_view options, ScanMap& out, ScanCounters* counters, std::string_view start,
          FileKind typeFilter = FileKind::None);
