#pragma once
#include <string_view>

/// The whole run of one process; false makes the exit status 2.
bool runMain(int argc, const char* const* argv);

/// Works out this instance's nesting level from KILNWORKS_E_LEVEL and exports it.
void initNestingLevel();

/// Builds the log header and level path from the working directory and exports them.
void initLogHeader();

/// The run's verdict: OK, no failed build, no error logged and exit code 0.
bool finishRun(bool ok);

/// Logs the last line ("Done | Time ..." or "Errors N | Time ...") and returns OK.
bool printRunEnd(bool ok, int okLevel, int failLevel, std::string_view statusSuffix,
                 std::string_view cwdSuffix);
