#include "shapes.h"

#include <math.h>

double circle_area(double r) {
  return acos(-1.0) * r * r;
}
