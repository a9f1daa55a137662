#include "driver/help.h"

#include <cstdio>
#include <initializer_list>

#include "driver/version.h"
#include "runtime/str.h"

namespace {

// Each entry leaves as its own flushed write, so the text interleaves sanely
// with the log lines on standard error when both go to one terminal.
void put(std::string_view line) {
  if (!line.empty()) std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void putAll(std::initializer_list<std::string_view> lines) {
  for (std::string_view l : lines) put(l);
}

void putVersionBody() {
  put(Str("App Info: ") + kProductInfo);
  put(Str("Version : ") + kVersion);
  put("Builds  : C and C++ trees on Linux, steps A-E, sub-projects in dependency order");
}

}  // namespace

void printVersion() {
  put("");
  putVersionBody();
  put("");
}

void printHelp(std::string_view exeName) {
  put("");
  putVersionBody();
  putAll({"", ""});
  put("Usage: " + Str(exeName) + " [options] [goals]");
  putAll({
      "",
      "Options:",
      "",
      "-C|--cd DIR\n  Change working directory to DIR now.",
      "",
      "--init\n  Initializes project config recursively.",
      "--init-tarn\n  Initializes project config recursively.\n"
      "  Uses project config 'tarn.conf' on initialization.\n"
      "  Shares project config with Tarn. [default]",
      "--init-kilnworks\n  Initializes project config recursively.\n"
      "  Uses project config 'kilnworks.conf' on initialization.\n"
      "  Tarn does not look for this filename.",
      "--iide|--info-ide\n  Displays information for an IDE or project generators.",
      "--trace\n  Writes the start and end of every job and sub-project build into\n"
      "  kilnworks_trace.json (Chrome trace format) in the build directory.",
      "",
      "-j|--jobs number\n  Set the maximum concurrent jobs for this instance.",
      "--jn|--j0|--no-jobs\n  No parallel jobs.",
      "--jd|--jobs-default\n  [default] Jobs number is chosen depending on the CPU cores and OS.\n"
      "  This option resets to the default after the other jobs options.",
      "",
      "-r|--recursive\n  [default] Recurse into sub-projects.",
      "-.|--non-rec\n  Only this project.",
      "",
      "Options for generating wrapper *make* files:",
      "--gen-all\n  Uses all the usual generators, then stops.",
      "--gen-brix|--gen-bx\n  Generates optional brix files, then stops.",
      "--gen-make|--gen-mk\n  Generates optional make files, then stops.",
      "",
      "--bgc|--bgf|--bgp|--bgt\n  Background jobs variant.\n"
      "  --bgf: Safe variant, build rules are isolated.\n"
      "  --bgp: (b) Safe variant, isolated build rules. Faster by context.\n"
      "  --bgt: Fastest variant overall, common context for rules.\n"
      "         Ok when rules do not change working-directory and/or env-variables.\n"
      "  (E) The rest are reserved for testing in various environments.",
      "",
      "// Internal and debug flags.",
      "-D|--debug\n  (b) Extra debug info.",
      "--jwb|--jwe|--jweh ms\n  (E) The longest a wait sleeps in one pass while jobs wait for a "
      "token,\n  while jobs run, and between sub-project schedule passes (default: until a job "
      "ends).",
      "",
      "--\n  Non-options from now on.",
      "-@ file\n  Read arguments from file.",
      "-v|--verbose\n  Verbose messages.",
      "-q|--quiet\n  Supress messages.",
      "-h|--help\n  Show this help.",
      "-V|--version\n  Show version.",
      "",
      "One-dash options are expanded: '-ab' becomes '-a' '-b'.",
      "",
      "(b) Basic, usual functionality was successfully tested.\n"
      "  The overall outcome may depend on the tool version/variant.",
      "(E) Highly Experimental.\n  Work In Progress.\n"
      "  OR At least one reliability requirement is not yet covered.",
      "",
      "",
      "Goals are achieved using steps and subtasks.\n"
      "  The goals are executed in the order given on the command line.\n"
      "  The steps and subtasks for each goal are typically executed in parallel.",
      "  [default] all - when no goals are specified.",
      "Usual Goals:\n  all clean distclean",
      "Extra Goals:",
      "  clean-all: is 'clean' followed by 'all'\n  distclean-all: is 'distclean' followed by "
      "'all'",
      "Extra aliases to 'clean-all':\n  rebuild reall",
      "Debug-only Goals:\n  SA SB SC SD SE: runs the corresponding step A,B,C,D or E.",
      "",
      "Environment variables: KILNWORKS_ARGS is used as arguments.",
      "",
  });
}
