#pragma once
#include "dbone.h"

/// What a loadable extension registers.
typedef double (*dbone_function)(double);
