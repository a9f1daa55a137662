/* A C source in a C++ program: compiled by the C compiler. */
const char* banner(void) {
  return "(from C and C++)";
}
