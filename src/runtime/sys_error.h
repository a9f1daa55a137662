#pragma once
#include "runtime/str.h"

/// The system's text for the error number ERR ("Permission denied").
Str errorText(int err);
