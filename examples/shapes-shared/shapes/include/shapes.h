#pragma once

/* The area of a circle of radius R. */
double circle_area(double r);
