#include "hello.h"

int main() {
  return hello() == 42 ? 0 : 1;
}
