#pragma once

#include <algorithm>
#include <vector>

namespace nelvo::bench {

/// The median, least and greatest of some measurements; zeros for none.
struct Spread {
    double median = 0, low = 0, high = 0;
};

inline Spread spread(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

}  // namespace nelvo::bench
