#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "goals/job_vars.h"
#include "goals/run_proof.h"
#include "goals/up_to_date.h"
#include "jobs/job_record.h"
#include "project/bin_type.h"
#include "runtime/str.h"

/// When the save phase writes the lists.
enum class SaveMode {
  Always,
  UnlessSaved,  ///< nothing when the build directory holds them already
};

/// What the goals need from the run phases above them.
struct RunHooks {
  std::function<bool()> initSubProjects;          ///< prepare sub-projects without saved state
  std::function<bool(SaveMode mode)> saveToDisk;  ///< save the lists
  std::function<bool()> scanSplitDeps;            ///< scan again (a step's rescan)
};

/// An output whose job runs: what its record is made of once the job succeeds.
struct PendingOutput {
  OutputJob job;
  OutputRecord before;  ///< the statuses taken before the job started
  int64_t started = 0;  ///< file-system time before the job started
};

/// The goals and steps subsystem's part of the run state.
struct GoalsState {
  bool systemCalls = false;      ///< --sys: step lines always go to the shell
  bool debugCat = false;         ///< -D cat: the internal cat command is on
  bool nonRecursive = false;     ///< -.: no sub-project is built
  bool isTop = false;            ///< the top-level instance
  bool terminalColours = false;  ///< the log goes to a terminal: jobs get S_COLOR_FLAGS
  StrVec goalArgs;               ///< the goals of the command line
  RunHooks hooks;

  StrVec goals;  ///< the goals of this run, in order
  bool cleanIsDistclean = false;
  bool cleanDone = false;  ///< a clean or distclean ran in this process

  // Skipping what is proven up to date.
  ProofKeyParts startedWith;      ///< this instance's key parts
  bool proofWanted = false;       ///< the build goal succeeded: a proof may be written
  bool childSkipAllowed = false;  ///< the options let a sub-project's proof stand for its run

  // The step being run and its context.
  int64_t stepTime = 0;  ///< the step's stamp time (wall clock ns)
  bool skipContext = false;
  Str contextDir, contextArch;
  std::optional<BinType> contextBinType;  ///< none, or the text set was no binary type
  JobVars lastJobVars;                    ///< the job variables last published to the store

  // The commands that made the outputs of the build directory.
  Str cmdLogPath;
  bool cmdLogLoaded = false;
  bool cmdLogOpenLine = false;                  ///< the log ends inside a line (cut by a crash)
  std::map<Str, OutputRecord> cmdRecords;       ///< output -> how it was made
  std::map<Str, PendingOutput> pendingOutputs;  ///< output -> its job's record so far
  std::map<Str, std::pair<FileStatus, uint64_t>> digests;  ///< path -> hash, while the status holds
  std::map<Str, Str> flagFiles;  ///< "@file" -> its content, read once per step

  // What this run's steps made and deployed, for the record of a success.
  StrSet builtOutputs;
  StrSet builtObjects;  ///< objects this run compiled, for the record of its outputs
  StrSet deployedFiles;

  // The compile commands of this run's steps: the output's JSON string -> its
  // entry; complete once every step of a build ran.
  std::map<Str, Str> compileEntries;
  bool compileEntriesComplete = false;

  std::vector<JobRecord> tracedJobs;  ///< every finished job, for a build trace
};

/// The goals' state of the current process.
GoalsState& goalsState();
