// Nearest-lower-rank percentile of single-call samples, for benchmarks that keep each call's time
// and report p50 and p95 as counters.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace velmora::bench {

// The sample at `fraction` (0 to 1) of the sorted samples; `samples` must not be empty.
inline double percentile_ms(std::vector<double> samples, double fraction) {
    std::sort(samples.begin(), samples.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1));
    return samples[index];
}

}  // namespace velmora::bench
