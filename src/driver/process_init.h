#pragma once

/// Prepares the process (time reference, start directory, own name, standard
/// descriptors, SIGPIPE); records the name of each failed step in app().
bool initProcess(const char* argv0);
