// Ratings of consecutive seconds gathered: each second of a channel rated, and a stretch's counts
// with its usable share.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "quality/second_rating.h"

namespace kzc::quality {

// Every whole second of `samples` (`perSecond` values each), rated in order.
std::vector<SecondRating> rateSeconds(std::span<const double> samples, int perSecond = 250);

struct StretchSummary {
    int seconds = 0;
    std::array<int, 4> counts{};  // by Quality
    int usable() const { return counts[static_cast<int>(Quality::Usable)]; }
    double usableShare() const { return seconds > 0 ? static_cast<double>(usable()) / seconds : 0.0; }
    // At least kUsableShareForTrust of the stretch is usable.
    bool trustworthy() const;
    // The most frequent reason a second was not usable (Usable when all were).
    Quality mainFault() const;
};

// The summary of ratings [first, end).
StretchSummary summarise(std::span<const SecondRating> ratings, int first, int end);

}  // namespace kzc::quality
