// The threshold of one phase: the (1 - reward rate) quantile of the phase's latest measures, so a
// steady measure is rewarded at the target rate.
#pragma once

#include <array>
#include <cstddef>

namespace kzc::tarvik {

struct Decision {
    bool rewarded = false;
    double threshold = 0.0;
    double score = 0.0;
};

class AdaptiveThreshold {
  public:
    static constexpr std::size_t kHistory = 30;

    explicit AdaptiveThreshold(double targetRewardRate) : targetRewardRate_(targetRewardRate) {}

    // Compares `measure` with the threshold made from the earlier measures of this phase (the
    // first decision of a phase has no history and is rewarded whenever there is signal), then
    // adds the measure to the history. A measure that is not finite is never rewarded and is
    // left out of the history.
    Decision decide(double measure);
    void reset() {
        count_ = 0;
        next_ = 0;
    }

  private:
    double currentThreshold() const;

    double targetRewardRate_;
    std::array<double, kHistory> history_{};
    std::size_t count_ = 0;
    std::size_t next_ = 0;
};

// 5 at the threshold, rising to 10 at three times it and falling to 0 at a third of it.
double scoreFor(double measure, double threshold);

}  // namespace kzc::tarvik
