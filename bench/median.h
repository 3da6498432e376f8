#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

// The middle value of a benchmark's runs (the mean of the two middle ones for an even
// count); the runs must not be empty.
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The median of the runs with their spread, the fastest and the slowest run:
// "1.234 s (1.200 to 1.300)" for the unit "s" and three decimals. The runs must not be
// empty.
inline std::string medianAndSpread(const std::vector<double>& values, const char* unit, int decimals = 3)
{
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    char text[160];
    std::snprintf(text, sizeof text, "%.*f %s (%.*f to %.*f)", decimals, median(values), unit, decimals, *low,
                  decimals, *high);
    return text;
}
