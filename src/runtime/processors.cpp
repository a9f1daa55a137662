#include "runtime/processors.h"

#include <unistd.h>

int onlineProcessors() {
  // sysconf reads a file under /sys each time, and the directory listing
  // asks once per listing: the answer of the first call stands for the run.
  static const int count = [] {
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    return cores > 0 ? static_cast<int>(cores) : 1;
  }();
  return count;
}
