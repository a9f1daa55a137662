#pragma once
#include <string_view>

/// Runs the goals of the command line ("all" without any), one after another;
/// the first that fails ends the run with "Failed Goal".
bool runGoals();

/// One goal: its steps here and the same goal in every sub-project.
bool runGoal(std::string_view goal);

/// Runs GOAL in every direct sub-project, each as soon as the sub-projects it
/// needs have finished ("clean" and "distclean" all at once).
bool buildSubProjects(std::string_view goal);
