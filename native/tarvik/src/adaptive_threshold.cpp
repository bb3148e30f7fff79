/*
 * Keeps the latest finite measures in a ring and judges each new one against a quantile of them;
 * the threshold is taken before the measure is stored, so no measure sways its own verdict.
 */
#include "adaptive_threshold.h"

#include <algorithm>
#include <cmath>

namespace kzc::tarvik {

double AdaptiveThreshold::currentThreshold() const {
    if (count_ == 0) return 0.0;
    std::array<double, kHistory> sorted{};
    std::copy_n(history_.begin(), count_, sorted.begin());
    std::sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(count_));
    // Linear interpolation between order statistics.
    const double position = (1.0 - targetRewardRate_) * static_cast<double>(count_ - 1);
    // With rate 0.7 and 30 measures, position is 0.3 * 29 = 8.7: 0.7 of the way from sorted[8] to
    // sorted[9].
    const auto below = static_cast<std::size_t>(std::floor(position));
    const std::size_t above = std::min(below + 1, count_ - 1);
    const double fraction = position - static_cast<double>(below);
    return sorted[below] + fraction * (sorted[above] - sorted[below]);
}

Decision AdaptiveThreshold::decide(double measure) {
    Decision d;
    d.threshold = currentThreshold();
    if (!std::isfinite(measure)) return d;
    d.rewarded = measure > d.threshold;
    d.score = scoreFor(measure, d.threshold);
    history_[next_] = measure;
    next_ = (next_ + 1) % kHistory;
    count_ = std::min(count_ + 1, kHistory);
    return d;
}

double scoreFor(double measure, double threshold) {
    const double sum = measure + threshold;
    if (!(sum > 0.0)) return 0.0;
    // Measure 0.3 against threshold 0.2 gives 5 + 10 * 0.1 / 0.5 = 7. A positive measure against
    // threshold 0 gives 15, clamped to 10.
    const double score = 5.0 + 10.0 * (measure - threshold) / sum;
    return std::clamp(score, 0.0, 10.0);
}

}  // namespace kzc::tarvik
