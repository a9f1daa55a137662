#pragma once
#include <string_view>

#include "runtime/str.h"

/// The environment variable that names the status FIFO to the child instances.
inline constexpr const char* kStatusFifoVar = "KILNWORKS_E_STATUS_FIFO";

/// Draws the status line "[done/total] project: what" on standard error (a
/// terminal) and makes the FIFO through which the child instances report
/// their jobs, in a new private directory below TEMP_DIR. Returns the FIFO's
/// path; empty (and nothing drawn) when it cannot be made.
Str startProgressDisplay(std::string_view tempDir);

/// Reports this instance's jobs to the status line another instance draws,
/// through the FIFO at PATH. ERASE_FIRST: every log line first clears the
/// terminal's line, where that status line may stand. False when the FIFO
/// cannot be opened (no one reads it any more): then nothing is reported.
bool feedProgress(std::string_view path, bool eraseFirst);

/// Names this instance's project in what it reports.
void setProgressProject(std::string_view name);

/// A job was queued, started (making WHAT) or ended; called by the main thread.
void progressJobQueued();
void progressJobStarted(std::string_view what);
void progressJobEnded();

/// The descriptor that becomes readable when a child instance reported
/// something; -1 when this instance draws no status line.
int progressFd();

/// Takes what the child instances reported and draws the line anew.
void readProgress();

/// Clears the status line from the terminal (before output that does not
/// pass through the logger); the next report draws it again.
void clearProgressLine();

/// Clears the line for good, closes the FIFO and removes it.
void endProgress();

/// The status line as drawn for DONE of TOTAL jobs, the last started one
/// being JOB, in a terminal WIDTH columns wide.
Str progressLine(int64_t done, int64_t total, std::string_view job, int width);
