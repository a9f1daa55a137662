#include <stdio.h>

#include "shapes.h"

int main(void) {
  printf("circle of radius 2: area %.2f\n", circle_area(2.0));
  return 0;
}
