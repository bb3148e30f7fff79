// A measurement of the simulated headband band-passed by the signal library as the app does it,
// with the truth beside it: which raw samples carry a blink, and the faults at known seconds.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/ble/simulated_eeg.h"
#include "platform/ble/simulator_options.h"

namespace kzc::quality {

inline constexpr int kSubjectSeconds = 320;
inline constexpr int kSubjectRate = 250;
// The filter's output lags its input by half its 241 taps.
inline constexpr double kFilterDelaySeconds = 120.0 / kSubjectRate;
// The filter smears a blink as far as it reaches: half its 241 taps either side.
inline constexpr double kBlinkSmearSeconds = 120.0 / kSubjectRate;

struct SubjectMeasurement {
    std::array<std::vector<double>, 2> filtered;  // the stream's filter output, from its 241st sample on
    std::vector<bool> blinkAt;                    // per raw sample
    // Filtered second s of channel c.
    std::span<const double> second(int c, int s) const {
        return {filtered[static_cast<std::size_t>(c)].data() + static_cast<std::ptrdiff_t>(s) * kSubjectRate,
                static_cast<std::size_t>(kSubjectRate)};
    }
    // Whether a blink lies within the filter's smear of filtered second s.
    bool blinkNear(int s) const;
};

// The background phase's eyes-closed stretch (40-100 s) as the app asks for it; eyes open otherwise.
SubjectMeasurement measureSubject(std::uint64_t seed, const std::vector<ble::SignalFault>& faults,
                                  double blinksPerSecond = ble::kDefaultBlinksPerSecond);

}  // namespace kzc::quality
