#pragma once
#include "project/project_state.h"

/// The variable split after a scan: the selection of the project's files,
/// the architecture list and records, the deploy set-up and the lists of
/// every architecture. Logs the failing stage ("vars ide", "vars split",
/// "vars per arch").
bool splitVariables(ProjectState& project);
