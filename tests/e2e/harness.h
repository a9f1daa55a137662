#pragma once
// Runs the built kilnworks binary the way a user would: in a directory of the
// test's choosing, with an environment of its choosing, capturing both output
// streams and the exit status.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "fresh_state.h"

struct RunResult {
  int status = -1;  ///< exit status, or 128 + signal number
  std::string out;  ///< standard output
  std::string err;  ///< standard error
};

/// True when TOOL is an executable in a directory of the PATH the runs get.
bool toolInstalled(const std::string& tool);

/// A main configuration for a tree of "tarn.conf" projects with C sources,
/// one architecture, the build and deploy directories beside the tree, and
/// only the build and certify steps (BUILD and CERTIFY); EXTRA is appended.
std::string stepsConf(const std::string& extra, const std::string& build,
                      const std::string& certify = "--");

/// Step lines that compile SRC_MAIN with $CMD_C and link the objects with "true".
extern const char* const kCompileStep;

/// A run started in the background.
struct Started {
  pid_t pid = -1;
  int outFd = -1, errFd = -1;
};

/// Fixture with a fresh project root under a temporary directory.
class E2E : public ::testing::Test {
 protected:
  /// Starts kilnworks as run() does, without waiting for it.
  Started start(const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env = {}, const std::string& cwd = {},
                const std::string& input = {});
  /// Collects the output and the exit status of a started run.
  RunResult finish(Started& s);

  /// Runs kilnworks with ARGS in CWD (default: the root) and the base
  /// environment plus ENV (an empty value removes a variable).
  RunResult run(const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env = {}, const std::string& cwd = {},
                const std::string& input = {});

  /// Creates FILE (with parent directories) under the root holding TEXT.
  void write(const std::string& file, const std::string& text);

  /// Creates the directory DIR (with parents) under the root.
  std::string mkdirs(const std::string& dir);

  /// Moves every file below DIR (absolute, default: the root) a minute into
  /// the past, so that what a test changes or builds next is newer than it.
  void settleFiles(const std::string& dir = {});

  /// Lays a main configuration directory at the root (MAIN_CONF is its
  /// main file's text) and a project file in DIR holding PROJ_CONF.
  void project(const std::string& dir = "", const std::string& projConf = "",
               const std::string& mainConf = kMainConf);

  /// Every step of the goals, disabled.
#define KW_NO_STEPS                   \
  "STEP_A_ADAPT_AT_TOP_PROJ = '--'\n" \
  "STEP_A_ADAPT = '--'\n"             \
  "STEP_B_BUILD = '--'\n"             \
  "STEP_C_CERTIFY = '--'\n"           \
  "STEP_D_DEPLOY = '--'\n"            \
  "STEP_E_EXPORT = '--'\n"            \
  "STEP_E_EXPORT_AT_TOP_PROJ = '--'\n"
  static constexpr const char* kNoSteps = KW_NO_STEPS;

  /// A main configuration that keeps build products under _build/ and runs no step.
  static constexpr const char* kMainConf =
      "S_BUILD_DIR_BASE = '${CONF_MAIN_DIR}/../_build/'\n"
      "S_DEPLOY_DIR_BASE = '${CONF_MAIN_DIR}/../_deploy/'\n" KW_NO_STEPS;

  const std::string& root() const {
    return tmp_.path();
  }

  /// The program the runs start; by default the one just built.
  std::string exe_ = KILNWORKS_EXE;

 private:
  TempDir tmp_;
};
