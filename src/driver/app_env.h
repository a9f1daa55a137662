#pragma once

/// Sets the application variables (APP_*, OS_NAME, HOME, USER, TMP, HOSTNAME,
/// PROJ_DIR, PROJ_NAME) and refuses to run in the home or the program's own
/// directory.
bool setupAppEnv();

/// At the top level: builds the arguments passed on to child instances and
/// exports KILNWORKS and KILNWORKS_ARGS.
void exportChildArgs();
