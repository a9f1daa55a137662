#pragma once
#include "project/project_state.h"

/// Finds the outermost directories below the project that hold a file
/// matching WP_PROJ_DIR_YES (and no component matching WP_PROJ_DIR_NOT) in
/// scanAll: subProjects, subProjectNames, projectNames. Two with the same
/// name fail.
bool detectSubProjects(ProjectState& project);
