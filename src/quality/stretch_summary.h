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
    std::array<int, kQualityCount> counts{};  // by Quality
    int usable() const { return counts[static_cast<int>(Quality::Usable)]; }
    int blinks() const { return counts[static_cast<int>(Quality::Blink)]; }
    double usableShare() const { return seconds > 0 ? static_cast<double>(usable()) / seconds : 0.0; }
    // The usable share of the seconds that are not blink seconds: a blink is expected and says
    // nothing about the headband's contact.
    double trustedShare() const;
    // At least kUsableShareForTrust of the stretch, its blink seconds left out, is usable.
    bool trustworthy() const;
    // The most frequent fault among the seconds that were not usable (Usable when there was none;
    // a blink is not a fault).
    Quality mainFault() const;
};

// The summary of ratings [first, end).
StretchSummary summarise(std::span<const SecondRating> ratings, int first, int end);

}  // namespace kzc::quality
