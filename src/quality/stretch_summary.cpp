/*
 * Rates a channel second by second, then counts the ratings over a range; trust and main fault are
 * worked out from those counts alone.
 */
#include "quality/stretch_summary.h"

#include <algorithm>

#include "quality/thresholds.h"

namespace kzc::quality {

std::vector<SecondRating> rateSeconds(std::span<const double> samples, int perSecond) {
    std::vector<SecondRating> out;
    if (perSecond <= 0) return out;
    // Integer division drops an unfinished last second: 1100 samples at 250 give 4 ratings, the
    // last 100 unrated.
    const std::size_t seconds = samples.size() / static_cast<std::size_t>(perSecond);
    out.reserve(seconds);
    for (std::size_t s = 0; s < seconds; ++s)
        out.push_back(rateSecond(
            samples.subspan(s * static_cast<std::size_t>(perSecond), static_cast<std::size_t>(perSecond)),
            perSecond));
    return out;
}

double StretchSummary::trustedShare() const {
    // Of 10 seconds with 2 blinks and 7 usable, 7 / 8 = 0.875 passes the 0.80 limit, where 7 / 10
    // would not.
    const int judged = seconds - blinks();
    return judged > 0 ? static_cast<double>(usable()) / judged : 0.0;
}

bool StretchSummary::trustworthy() const {
    return usable() > 0 && trustedShare() >= kUsableShareForTrust;
}

Quality StretchSummary::mainFault() const {
    Quality worst = Quality::Usable;
    int most = 0;
    for (Quality q : {Quality::Flat, Quality::Artefact, Quality::Noisy}) {
        // Strict comparison: on a tie the fault earlier in the list wins, Flat first.
        if (counts[static_cast<int>(q)] > most) {
            most = counts[static_cast<int>(q)];
            worst = q;
        }
    }
    return worst;
}

StretchSummary summarise(std::span<const SecondRating> ratings, int first, int end) {
    StretchSummary s;
    // Clamped to the ratings there are; an empty range leaves zero seconds, which is not
    // trustworthy.
    first = std::max(first, 0);
    end = std::min(end, static_cast<int>(ratings.size()));
    for (int i = first; i < end; ++i) {
        ++s.seconds;
        ++s.counts[static_cast<int>(ratings[static_cast<std::size_t>(i)].quality)];
    }
    return s;
}

}  // namespace kzc::quality
