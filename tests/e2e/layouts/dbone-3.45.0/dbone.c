/* The whole engine in one file, as it is shipped. */
#include "dbone.h"

#include <math.h>

#include "dboneext.h"

static double dbone_apply(dbone_function f, double x) {
  return f(x);
}

double dbone_distance(int row) {
  return dbone_apply(sqrt, (double)(row * row));
}

const char* dbone_version(void) {
#ifdef NDEBUG
  return "3.45.0";
#else
  return "3.45.0-debug";
#endif
}
