#include "runtime/closest_name.h"

#include <algorithm>
#include <vector>

size_t editDistance(std::string_view a, std::string_view b) {
  // One row of the table at a time: row[j] is the distance between the
  // part of A read so far and the first j bytes of B.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      const size_t substitute = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, substitute});
      diagonal = above;
    }
  }
  return row[b.size()];
}

Str closestName(std::string_view name, const StrSet& candidates) {
  // A quarter of the name may be wrong, and always a couple of bytes: a
  // dropped 'S' or two swapped letters are typical slips, while a name
  // farther off is more likely another idea than a misspelling.
  const size_t allowed = std::max<size_t>(2, name.size() / 4);
  Str best;
  size_t bestDistance = allowed + 1;
  for (const Str& c : candidates) {
    // The lengths alone bound the distance from below.
    const size_t lengthGap =
        c.size() > name.size() ? c.size() - name.size() : name.size() - c.size();
    if (lengthGap >= bestDistance || c == name) continue;
    const size_t d = editDistance(name, c);
    if (d < bestDistance) {
      bestDistance = d;
      best = c;
    }
  }
  return best;
}
