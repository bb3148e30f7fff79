// The ratings against the truth: measurements of the simulated headband with each fault at known
// seconds, band-passed by the signal library as the app does, rated second by second and watched
// through the live light. Blinks are the subject's own: a second near one may be a blink second,
// never a fault.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ble/simulated_faults.h"
#include "quality/live_signal.h"
#include "quality/second_rating.h"
#include "quality/thresholds.h"
#include "simulated_subject.h"

namespace kzc::quality {
namespace {

using ble::SignalFault;
using Kind = SignalFault::Kind;

const std::vector<SignalFault> kFaults = {
    {Kind::ElectrodeOff, 20, 50, 1}, {Kind::Movement, 60, 80, 0},       {Kind::Muscle, 110, 140, 2},
    {Kind::Muscle, 200, 230, 0},     {Kind::ElectrodeOff, 250, 270, 2}, {Kind::Movement, 290, 300, 0},
};
constexpr std::array<std::uint64_t, 3> kSeeds = {1, 7, 42};

struct Tally {
    int faulty = 0, caught = 0, asKind = 0, clean = 0, flagged = 0, nearBlink = 0, blinkFaults = 0;
};

bool applies(const SignalFault& f, int c) {
    return f.channel == 0 || f.channel == c + 1;
}

// Rates channel c's seconds against the faults; `kind` picks the faults that count as truth.
Tally tally(const SubjectMeasurement& m, int c, Kind kind) {
    Tally t;
    for (int s = 0; s < kSubjectSeconds; ++s) {
        const double from = s + kFilterDelaySeconds, to = from + 1;
        bool inside = false, touched = false;
        for (const SignalFault& f : kFaults) {
            if (!applies(f, c)) continue;
            if (to > f.from && from < f.to) touched = true;
            if (f.kind == kind && from >= f.from && to <= f.to) inside = true;
        }
        const Quality q = rateSecond(m.second(c, s)).quality;
        if (inside) {
            ++t.faulty;
            t.caught += q != Quality::Usable && q != Quality::Blink;
            const Quality expected = kind == Kind::ElectrodeOff ? Quality::Flat
                                     : kind == Kind::Movement   ? Quality::Artefact
                                                                : Quality::Noisy;
            t.asKind += q == expected;
        } else if (!touched && m.blinkNear(s)) {
            ++t.nearBlink;
            t.blinkFaults += q != Quality::Usable && q != Quality::Blink;
        } else if (!touched) {
            ++t.clean;
            t.flagged += q != Quality::Usable;
        }
    }
    return t;
}

TEST(FaultDetection, FaultySecondsAreCaughtAndCleanOnesLeftAloneOnBothChannels) {
    Tally total[2][3];
    for (std::uint64_t seed : kSeeds) {
        const SubjectMeasurement m = measureSubject(seed, kFaults);
        ASSERT_EQ(m.filtered[0].size(), static_cast<std::size_t>(kSubjectSeconds + 1) * kSubjectRate - 240);
        for (int c = 0; c < 2; ++c) {
            for (Kind kind : {Kind::ElectrodeOff, Kind::Movement, Kind::Muscle}) {
                const Tally t = tally(m, c, kind);
                Tally& sum = total[c][static_cast<int>(kind)];
                sum.faulty += t.faulty;
                sum.caught += t.caught;
                sum.asKind += t.asKind;
                sum.clean += t.clean;
                sum.flagged += t.flagged;
                sum.nearBlink += t.nearBlink;
                sum.blinkFaults += t.blinkFaults;
            }
        }
    }
    for (int c = 0; c < 2; ++c) {
        for (Kind kind : {Kind::ElectrodeOff, Kind::Movement, Kind::Muscle}) {
            const Tally& t = total[c][static_cast<int>(kind)];
            const std::string what =
                std::string(ble::faultName(kind)) + " on channel " + std::to_string(c + 1);
            std::printf(
                "%-24s caught %d of %d (named so: %d), flagged %d of %d clean seconds, "
                "%d of %d seconds near a blink rated a fault\n",
                what.c_str(), t.caught, t.faulty, t.asKind, t.flagged, t.clean, t.blinkFaults, t.nearBlink);
            ASSERT_GT(t.faulty, 30) << what;
            if (kind == Kind::Muscle) {
                // Muscle over a blink may read as an artefact: still not usable, and rightly so.
                EXPECT_GE(t.caught, 0.98 * t.faulty) << what << ": " << t.caught << " of " << t.faulty;
            } else {
                EXPECT_EQ(t.caught, t.faulty) << what;
                EXPECT_EQ(t.asKind, t.faulty) << what << " named so";
            }
            EXPECT_GT(t.clean, 150) << what;
            EXPECT_EQ(t.flagged, 0) << what << ": " << t.flagged << " of " << t.clean << " clean seconds";
            EXPECT_GT(t.nearBlink, 50) << what;
            EXPECT_EQ(t.blinkFaults, 0) << what << ": seconds with only a blink in them rated a fault";
        }
    }
}

// The light as the status strip shows it, fed the filtered stream ten samples at a time.
TEST(FaultDetection, TheLiveLightLeavesGreenWithinThreeSecondsOfEveryFault) {
    for (std::uint64_t seed : kSeeds) {
        const SubjectMeasurement m = measureSubject(seed, kFaults);
        LiveSignal live;
        // lights[c][s]: channel c's light once second s (of the filtered stream) is complete.
        std::array<std::vector<Light>, 2> lights;
        for (std::size_t i = 0; i + 10 <= m.filtered[0].size(); i += 10) {
            live.addSamples(m.filtered[0].data() + i, m.filtered[1].data() + i, 10);
            if ((i + 10) % kSubjectRate == 0)
                for (int c = 0; c < 2; ++c) lights[static_cast<std::size_t>(c)].push_back(live.light(c));
        }
        for (const SignalFault& f : kFaults) {
            for (int c = 0; c < 2; ++c) {
                if (!applies(f, c)) continue;
                // Second s is complete at stream time s + 1 + the filter's delay.
                bool warned = false;
                for (int s = 0; s < static_cast<int>(lights[static_cast<std::size_t>(c)].size()); ++s) {
                    const double completeAt = s + 1 + kFilterDelaySeconds;
                    if (completeAt > f.from && completeAt <= f.from + 3.0)
                        warned = warned || lights[static_cast<std::size_t>(c)][static_cast<std::size_t>(s)] !=
                                               Light::Green;
                }
                EXPECT_TRUE(warned) << "seed " << seed << ", " << ble::faultName(f.kind) << " at " << f.from
                                    << " s, channel " << c + 1;
            }
        }
    }
}

// The amplitude marks (flat, or a peak-to-peak over the artefact limit), before any blink is let
// off, against MNE's peak-to-peak rejection of the same one-second windows of the same samples.
TEST(FaultDetection, AmplitudeMarksAgreeWithMnePeakToPeakRejection) {
    // The program's own temporary folder (TMPDIR), removed when it ends.
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::string samples = (dir / "filtered.f64").string();
    const std::string marks = (dir / "marks.txt").string();
    std::ofstream out(samples, std::ios::binary);
    std::ofstream ours(marks);
    int seconds = 0;
    for (std::uint64_t seed : kSeeds) {
        const SubjectMeasurement m = measureSubject(seed, kFaults);
        for (int c = 0; c < 2; ++c) {
            for (int s = 0; s < kSubjectSeconds; ++s) {
                const auto x = m.second(c, s);
                out.write(reinterpret_cast<const char*>(x.data()),
                          static_cast<std::streamsize>(x.size_bytes()));
                const SecondFigures f = measureSecond(x);
                ours << (f.rmsMicrovolts < kFlatRmsMicrovolts                     ? 'f'
                         : f.peakToPeakMicrovolts > kArtefactPeakToPeakMicrovolts ? 'a'
                                                                                  : 'u');
                ++seconds;
            }
        }
    }
    out.close();
    ours.close();
    const std::string report = (dir / "report.txt").string();
    const std::string command = "/usr/bin/python3 " KZC_SOURCE_DIR "/tests/quality/mne_amplitude_marks.py " +
                                samples + " " + marks + " " + std::to_string(kArtefactPeakToPeakMicrovolts) +
                                " > " + report + " 2>&1";
    const int rc = std::system(command.c_str());
    std::ifstream in(report);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::printf("%s", text.c_str());
    ASSERT_EQ(rc, 0) << text;
    int either = 0, both = 0, rated = 0;
    ASSERT_EQ(std::sscanf(text.c_str(), "seconds %d either %d both %d", &rated, &either, &both), 3) << text;
    EXPECT_EQ(rated, seconds);
    EXPECT_GT(either, 300);
    EXPECT_GE(both, 0.95 * either) << text;
}

}  // namespace
}  // namespace kzc::quality
