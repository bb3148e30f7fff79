/*
 * Cuts the incoming samples into whole seconds, rates each second per channel, and derives a
 * channel's light from its last three ratings. Both channels share one fill position, so their
 * seconds complete together.
 */
#include "quality/live_signal.h"

#include <algorithm>

namespace kzc::quality {

const char* lightName(Light light) {
    switch (light) {
        case Light::Green:
            return "green";
        case Light::Amber:
            return "amber";
        case Light::Red:
            return "red";
        case Light::None:
            break;
    }
    return "none";
}

void LiveSignal::addSamples(const double* ch1, const double* ch2, int n) {
    for (int i = 0; i < n; ++i) {
        filling_[0][static_cast<std::size_t>(filled_)] = ch1[i];
        filling_[1][static_cast<std::size_t>(filled_)] = ch2[i];
        // A batch may end mid-second: the partial second stays in filling_ and the next call
        // continues it.
        if (++filled_ < kSecond) continue;
        filled_ = 0;
        ++ratedSeconds_;
        for (std::size_t c = 0; c < 2; ++c) {
            const SecondRating r = rateSecond(filling_[c]);
            level_[c] = r.figures.rmsMicrovolts;
            recent_[c].push_back(r.quality);
            if (recent_[c].size() > kRecentSeconds) recent_[c].pop_front();
        }
    }
}

Light LiveSignal::light(int channel) const {
    const auto& recent = recent_[static_cast<std::size_t>(channel)];
    if (recent.empty()) return Light::None;
    // A blink is the subject's, not the headband's: it keeps the light green.
    const auto bad = std::count_if(recent.begin(), recent.end(),
                                   [](Quality q) { return q != Quality::Usable && q != Quality::Blink; });
    // Strictly more than half must be bad for red: with three ratings, one bad gives amber (2 > 3
    // fails), two give red (4 > 3). A lone bad first second is already red (2 > 1).
    if (recent.back() == Quality::Flat || 2 * bad > static_cast<long>(recent.size())) return Light::Red;
    return bad > 0 ? Light::Amber : Light::Green;
}

}  // namespace kzc::quality
