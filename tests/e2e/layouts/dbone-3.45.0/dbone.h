#pragma once

/// The square of the distance of the row ROW from the origin.
double dbone_distance(int row);
/// The engine's version, as "3.45.0".
const char* dbone_version(void);
