#include "hello.h"

int hello() {
  return 42;
}
