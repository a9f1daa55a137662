#include "runtime/processors.h"

#include <unistd.h>

int onlineProcessors() {
  const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  return cores > 0 ? static_cast<int>(cores) : 1;
}
