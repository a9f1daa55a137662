#include "project/state_file.h"

#include "log/logger.h"
#include "project/project_state.h"
#include "runtime/text_file.h"

// What the program reads back from its own directories decides what it
// rebuilds, and those directories are as open to damage and mischief as the
// sources are. Such a file is never trusted to be small, readable or even a
// file: whatever is wrong with it, the run goes on as if it were missing, which
// at worst rebuilds more than needed.
bool readStateFile(const Str& path, Str& out, int64_t maxBytes, std::string_view flags) {
  int error = 0;
  const FileRead result = readRegularFile(path, out, maxBytes, &error);
  if (result == FileRead::kMissing) return false;
  if (result != FileRead::kRead) {
    warnBadStateFile(path, fileReadReason(result, maxBytes, error));
    return false;
  }
  // The program writes no NUL byte; one means a torn or foreign file.
  if (out.find('\0') != Str::npos) {
    out.clear();
    warnBadStateFile(path, "holds a NUL byte");
    return false;
  }
  if (flags.find('n') != std::string_view::npos) normaliseLineEnds(out);
  return true;
}

void warnBadStateFile(const Str& path, std::string_view reason) {
  if (!projectState().badStateFiles.insert(path).second) return;
  logMsg(kWarning, "Ignoring state file '%s' (%s): it is made anew", path.c_str(),
         Str(reason).c_str());
}
