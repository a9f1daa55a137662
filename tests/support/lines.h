#pragma once
// Compares what parallel jobs wrote, whose order is the scheduler's business.
#include <algorithm>
#include <string>
#include <vector>

#include "runtime/list.h"

/// The lines of TEXT in sorted order, each ended by a line feed.
inline std::string sortedLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  Str line;
  while (nextLine(text, pos, line)) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}
