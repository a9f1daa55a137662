#pragma once

/// The body of a background runner child: "--jxbgf FILE" runs the job text in
/// FILE (deleting it first), "--jxbgp" the one on standard input; the job's
/// name and output may follow, for its messages. Returns the job's exit code.
int runRunnerChild(int argc, const char* const* argv);
