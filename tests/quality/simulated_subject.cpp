/*
 * Builds the simulated measurement and its truth for the rating tests. Raw samples are drawn one
 * by one, the blink flag is noted, the faults are laid over them, and both channels are then
 * filtered. The flags stay on the raw time axis, so blinkNear shifts a filtered second by the
 * filter's delay before it looks them up.
 */
#include "simulated_subject.h"

#include <gtest/gtest.h>

#include "platform/ble/simulated_faults.h"
#include "platform/native/vesperdsp_library.h"

namespace kzc::quality {

bool SubjectMeasurement::blinkNear(int s) const {
    const double from = s + kFilterDelaySeconds - kBlinkSmearSeconds;
    const double to = s + 1 + kFilterDelaySeconds + kBlinkSmearSeconds;
    for (int i = static_cast<int>(from * kSubjectRate); i < static_cast<int>(to * kSubjectRate); ++i)
        if (i >= 0 && i < static_cast<int>(blinkAt.size()) && blinkAt[static_cast<std::size_t>(i)])
            return true;
    return false;
}

SubjectMeasurement measureSubject(std::uint64_t seed, const std::vector<ble::SignalFault>& faults,
                                  double blinksPerSecond) {
    ble::SimulatedEeg eeg(seed, blinksPerSecond);
    ble::SimulatedFaults faulty(faults, seed + 1000);
    std::array<std::vector<double>, 2> raw;
    SubjectMeasurement m;
    // The extra second feeds the filter's reach. 321 s give 80250 raw samples and 8001 windows, so
    // 80010 outputs: enough for 320 whole filtered seconds of 250.
    const int samples = (kSubjectSeconds + 1) * kSubjectRate;
    for (auto& r : raw) r.reserve(static_cast<std::size_t>(samples));
    m.blinkAt.reserve(static_cast<std::size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i) / kSubjectRate;
        eeg.setEyesClosed(t >= 40 && t < 100);
        auto s = eeg.next();
        m.blinkAt.push_back(eeg.blinking());
        faulty.apply(t, s);
        raw[0].push_back(s[0]);
        raw[1].push_back(s[1]);
    }
    auto dsp = native::Vesperdsp::get();
    EXPECT_TRUE(dsp.ok()) << (dsp.ok() ? "" : dsp.error());
    // Without the library the filtered channels stay empty, so callers must check their size
    // before taking a second.
    if (!dsp.ok()) return m;
    // Windows of 250 moved on by 10, 10 outputs each: the stream's own filtering.
    for (std::size_t c = 0; c < 2; ++c) {
        m.filtered[c].reserve(static_cast<std::size_t>(samples));
        for (std::size_t start = 0; start + kSubjectRate <= raw[c].size(); start += 10) {
            const double* out = (*dsp)->notch60TripleLowpass50High1(raw[c].data() + start);
            m.filtered[c].insert(m.filtered[c].end(), out, out + 10);
        }
    }
    return m;
}

}  // namespace kzc::quality
