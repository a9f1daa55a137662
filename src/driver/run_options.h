#pragma once
#include <bitset>
#include <cstdint>

#include "runtime/str.h"

/// The parsed options of one run; later argument sources override earlier ones
/// field by field, goals accumulate.
struct RunOptions {
  bool stop = false;        ///< help, version or the letter list: skip the build
  int32_t verbosity = 0;    ///< -1 with -v, 3 with -q; the logger threshold
  bool changedDir = false;  ///< set by -C until the driver rebuilds the log header
  Str recordedCmdLine;      ///< argv arguments, each after a blank, shell-quoted
  StrVec goals;
  Str initConfName;  ///< "tarn.conf" or "kilnworks.conf" from --init-*
  bool ideInfo = false;
  bool trace = false;  ///< --trace: a build trace into the build directory
  bool initRequested = false;
  Str initOptionText;    ///< the --init option as written
  StrVec generators;     ///< "--gen-brix"/"--gen-make", no duplicates, last mention last
  Str childOptionTexts;  ///< -D words and --sys, passed on to child instances
  bool nonRecursive = false;
  Str jobsOptionText;  ///< the last jobs option as passed on to children
  Str bgVariant;       ///< "--bgc", "--bgf", "--bgp" or "--bgt"
  char jobsType = 0;
  int32_t jobsCount = 0;        ///< 0: as many as processor cores
  int64_t waitBeforeMs = -1;    ///< --jwb; -1 means the default
  int64_t waitEachMs = -1;      ///< --jwe
  int64_t waitEachHangMs = -1;  ///< --jweh
  bool systemCalls = false;     ///< --sys: step commands always go to the shell
  std::bitset<128> debugLetters;
  bool debugCat = false;  ///< -D cat enables the internal cat command
  StrSet debugWords;
  bool printDeps = false;
  bool exitEarly = false;

  /// True when the -D letter is set.
  bool hasDebug(char letter) const {
    const auto i = static_cast<unsigned char>(letter);
    return i < debugLetters.size() && debugLetters[i];
  }
};
