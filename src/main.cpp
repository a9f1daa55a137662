#include "driver/run_driver.h"

int main(int argc, char** argv) {
  return runMain(argc, argv) ? 0 : 2;
}
