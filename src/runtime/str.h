#pragma once
// The three text containers used throughout the program. Their ordering is
// std::string's byte-wise comparison, which is exactly the order every sorted
// listing, log and written file relies on.
#include <set>
#include <string>
#include <string_view>
#include <vector>

using Str = std::string;
using StrVec = std::vector<std::string>;
using StrSet = std::set<std::string>;
