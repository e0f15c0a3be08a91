#include "certified/trajectory.hpp"

#include <algorithm>
#include <cstddef>

namespace quorvel {

Trajectory whole_trajectory(const std::vector<CertifiedSearchResult>& parts) {
    Trajectory out;
    std::size_t total = 0;
    for (const CertifiedSearchResult& r : parts) total += r.trajectory.size();
    out.reserve(total);
    std::vector<std::size_t> next(parts.size(), 0);
    std::vector<std::int64_t> current(parts.size(), -1);
    std::size_t missing = parts.size();
    std::int64_t sum = 0;
    while (true) {
        std::size_t p = parts.size();
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (next[i] == parts[i].trajectory.size()) continue;
            if (p == parts.size() || parts[i].trajectory[next[i]].first < parts[p].trajectory[next[p]].first) p = i;
        }
        if (p == parts.size()) break;
        const std::pair<double, std::int64_t>& step = parts[p].trajectory[next[p]++];
        if (current[p] < 0) --missing;
        sum += step.second - std::max<std::int64_t>(current[p], 0);
        current[p] = step.second;
        if (missing == 0 && (out.empty() || sum < out.back().second)) out.emplace_back(step.first, sum);
    }
    return out;
}

Trajectory followed_by(Trajectory earlier, const Trajectory& later) {
    for (const auto& step : later)
        if (earlier.empty() || step.second < earlier.back().second) earlier.push_back(step);
    return earlier;
}

}  // namespace quorvel
