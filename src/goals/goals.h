#pragma once
#include <string_view>

#include "deps/deps_state.h"
#include "project/project_state.h"

/// What the goals run on: the project model and the order of its
/// sub-projects (a sub-project -> the sub-projects it waits for).
struct GoalRun {
  const ProjectState& project;
  const DepSetMap& schedule;
};

/// Runs the goals of the command line ("all" without any) on PROJECT, one
/// after another, building the sub-projects in the order of SCHEDULE; the
/// first that fails ends the run with "Failed Goal".
bool runGoals(const ProjectState& project, const DepSetMap& schedule);

/// One goal: its steps here and the same goal in every sub-project.
bool runGoal(std::string_view goal, const GoalRun& run);

/// Runs GOAL in every direct sub-project, each as soon as the sub-projects it
/// needs have finished ("clean" and "distclean" all at once).
bool buildSubProjects(std::string_view goal, const GoalRun& run);
