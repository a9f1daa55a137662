#include "snappy-test.h"

#include "snappy.h"

bool RoundTrips(const std::string& text) {
  return snappy::Uncompress(snappy::Compress(text)) == text;
}
