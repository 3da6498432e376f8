#pragma once

#include <algorithm>
#include <vector>

// The middle value of a benchmark's runs (the mean of the two middle ones for an even
// count); the runs must not be empty.
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
