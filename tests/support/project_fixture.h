#pragma once
// A project directory for the project-model tests: a fresh state inside a
// temporary directory, with the variables the driver and the configuration
// would have set.
#include <string>

#include "driver/app_state.h"
#include "fs/fs_change.h"
#include "goals/step_command.h"
#include "in_temp_dir.h"
#include "jobs/job_waits.h"
#include "runtime/path_text.h"

class ProjectTest : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    name_ = pathBase(root());
    set("PROJ_NAME", name_);
    set("PROJ_DIR", root());
    set("PROJ_BUILD_DIR", root() + "/_build/" + name_);
    set("S_BUILD_DIR_BASE", root() + "/_build/");
    set("S_DEPLOY_DIR_BASE", root() + "/_deploy/");
    set("WP_SCAN_NOT", "_build|_deploy");
    app().project.paths.projectDir = root();
    app().project.paths.buildDir = root() + "/_build/" + name_;
    makeDirs(app().project.paths.buildDir);
  }
  void set(const std::string& name, const std::string& value) {
    app().config.vars.set(name, value);
  }
  /// Creates FILE with its parent directories.
  void file(const std::string& path, const std::string& text = "x") {
    makeDirs(pathDir(path));
    put(path, text);
  }
  ProjectState& proj() { return app().project; }
  /// Sets up the job runners as the run phases do (thread backend).
  void runners(const char* variant = "--bgt") {
    JobsSetup setup;
    setup.bgVariant = variant;
    setup.jobsCount = 2;
    setup.exeName = "kilnworks";
    setup.tempDir = root();
    app().jobs.interpreter = runStepCommand;
    ASSERT_TRUE(initJobs(setup));
  }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};
