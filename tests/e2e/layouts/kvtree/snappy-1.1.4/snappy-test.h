#pragma once
#include <string>

bool RoundTrips(const std::string& text);
