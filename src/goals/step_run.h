#pragma once
#include <string_view>

#include "jobs/command_lines.h"
#include "project/project_state.h"
#include "runtime/str.h"

/// Runs the step variable STEP of PROJECT: its command lines in the project
/// context (B and C steps in the main architecture's), then waits for every
/// job, and on success touches the step's stamp in the touch directory. A
/// value starting with "--" disables the step; an empty one is an error.
bool runStep(std::string_view step, const ProjectState& project);

/// The setting that names the steps before which the project is scanned
/// again. Only a step reads it, so a run that skips the steps never does.
inline constexpr std::string_view kRescanAtStepVar = "LS_RESCAN_AT_STEP";

/// With STEP in LS_RESCAN_AT_STEP: scans, splits and saves the project again.
bool rescanAtStep(std::string_view step);

/// One command line of a step of PROJECT, expanded: a step function, an
/// assignment (which may take a function's result), or a configuration
/// command; any other line is NotMine.
LineOutcome dispatchStepLine(std::string_view line, const ProjectState& project);
