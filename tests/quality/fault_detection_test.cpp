// The ratings against the truth: measurements of the simulated headband with each fault at known
// seconds, band-passed by the signal library as the app does, rated second by second. Blinks are
// natural artefacts; seconds near one count neither as faulty nor as clean.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/ble/simulated_eeg.h"
#include "platform/ble/simulated_faults.h"
#include "platform/native/vesperdsp_library.h"
#include "quality/second_rating.h"

namespace kzc::quality {
namespace {

using ble::SignalFault;
using Kind = SignalFault::Kind;

constexpr int kSeconds = 320;
constexpr int kRate = 250;
// The filter's output lags its input by half its 241 taps.
constexpr double kDelaySeconds = 120.0 / kRate;
constexpr double kBlinkMargin = 0.3;  // the filter smears a blink this far

struct Measurement {
    std::array<std::vector<double>, 2> filtered;
    std::vector<bool> blinkAt;  // per raw sample
};

Measurement measure(std::uint64_t seed, const std::vector<SignalFault>& faults) {
    ble::SimulatedEeg eeg(seed);
    ble::SimulatedFaults faulty(faults, seed + 1000);
    std::array<std::vector<double>, 2> raw;
    Measurement m;
    for (int i = 0; i < (kSeconds + 1) * kRate; ++i) {
        const double t = static_cast<double>(i) / kRate;
        eeg.setEyesClosed(t >= 40 && t < 100);
        auto s = eeg.next();
        m.blinkAt.push_back(eeg.blinking());
        faulty.apply(t, s);
        raw[0].push_back(s[0]);
        raw[1].push_back(s[1]);
    }
    auto dsp = native::Vesperdsp::get();
    EXPECT_TRUE(dsp.ok()) << (dsp.ok() ? "" : dsp.error());
    if (!dsp.ok()) return m;
    // Windows of 250 moved on by 10, 10 outputs each: the stream's own filtering.
    for (int c = 0; c < 2; ++c) {
        for (std::size_t start = 0; start + kRate <= raw[c].size(); start += 10) {
            const double* out = (*dsp)->notch60TripleLowpass50High1(raw[c].data() + start);
            m.filtered[c].insert(m.filtered[c].end(), out, out + 10);
        }
    }
    return m;
}

struct Tally {
    int faulty = 0, caught = 0, asKind = 0, clean = 0, flagged = 0;
};

// Rates channel c's seconds against the faults; `kind` picks the faults that count as truth.
Tally tally(const Measurement& m, const std::vector<SignalFault>& faults, int c, Kind kind) {
    Tally t;
    for (int s = 0; s < kSeconds; ++s) {
        const double from = s + kDelaySeconds, to = from + 1;
        bool inside = false, touched = false;
        for (const SignalFault& f : faults) {
            if (f.channel != 0 && f.channel != c + 1) continue;
            if (to > f.from && from < f.to) touched = true;
            if (f.kind == kind && from >= f.from && to <= f.to) inside = true;
        }
        bool blink = false;
        for (int i = static_cast<int>((from - kBlinkMargin) * kRate);
             i < static_cast<int>((to + kBlinkMargin) * kRate); ++i)
            blink = blink || (i >= 0 && i < static_cast<int>(m.blinkAt.size()) &&
                              m.blinkAt[static_cast<std::size_t>(i)]);
        const SecondRating r = rateSecond(
            std::span<const double>(m.filtered[c].data() + static_cast<std::ptrdiff_t>(s) * kRate, kRate));
        const bool notUsable = r.quality != Quality::Usable;
        if (inside) {
            ++t.faulty;
            t.caught += notUsable;
            const Quality expected = kind == Kind::ElectrodeOff ? Quality::Flat
                                     : kind == Kind::Movement   ? Quality::Artefact
                                                                : Quality::Noisy;
            t.asKind += r.quality == expected;
        } else if (!touched && !blink) {
            ++t.clean;
            t.flagged += notUsable;
        }
    }
    return t;
}

TEST(FaultDetection, FaultySecondsAreCaughtAndCleanOnesLeftAloneOnBothChannels) {
    const std::vector<SignalFault> faults = {
        {Kind::ElectrodeOff, 20, 50, 1}, {Kind::Movement, 60, 80, 0},       {Kind::Muscle, 110, 140, 2},
        {Kind::Muscle, 200, 230, 0},     {Kind::ElectrodeOff, 250, 270, 2}, {Kind::Movement, 290, 300, 0},
    };
    Tally total[2][3];
    for (std::uint64_t seed : {1u, 7u, 42u}) {
        const Measurement m = measure(seed, faults);
        ASSERT_EQ(m.filtered[0].size(), static_cast<std::size_t>(kSeconds + 1) * kRate - 240);
        for (int c = 0; c < 2; ++c) {
            for (Kind kind : {Kind::ElectrodeOff, Kind::Movement, Kind::Muscle}) {
                const Tally t = tally(m, faults, c, kind);
                Tally& sum = total[c][static_cast<int>(kind)];
                sum.faulty += t.faulty;
                sum.caught += t.caught;
                sum.asKind += t.asKind;
                sum.clean += t.clean;
                sum.flagged += t.flagged;
            }
        }
    }
    for (int c = 0; c < 2; ++c) {
        for (Kind kind : {Kind::ElectrodeOff, Kind::Movement, Kind::Muscle}) {
            const Tally& t = total[c][static_cast<int>(kind)];
            const std::string what =
                std::string(ble::faultName(kind)) + " on channel " + std::to_string(c + 1);
            std::printf("%-24s caught %d of %d (named so: %d), flagged %d of %d clean seconds\n",
                        what.c_str(), t.caught, t.faulty, t.asKind, t.flagged, t.clean);
            ASSERT_GT(t.faulty, 30) << what;
            EXPECT_GE(t.caught, 0.95 * t.faulty) << what << ": " << t.caught << " of " << t.faulty;
            // Muscle over a blink reads as an artefact: still not usable, and rightly so.
            if (kind != Kind::Muscle) {
                EXPECT_GE(t.asKind, 0.95 * t.faulty) << what << " named so";
            }
            EXPECT_GT(t.clean, 300) << what;
            EXPECT_LE(t.flagged, 0.02 * t.clean)
                << what << ": " << t.flagged << " of " << t.clean << " clean seconds";
        }
    }
}

}  // namespace
}  // namespace kzc::quality
