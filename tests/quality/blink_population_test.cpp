// Many seeded subjects without a fault, blinking from 0.1 to 0.6 times a second with the eyes open:
// nearly every stretch of every measurement is trustworthy, no second is rated a fault, blink
// seconds lie where the blinks are, and the live light stays green throughout.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "quality/live_signal.h"
#include "quality/stretch_summary.h"
#include "simulated_subject.h"

namespace kzc::quality {
namespace {

constexpr int kRunsPerRate = 200;
constexpr std::array<double, 6> kBlinkRates = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
// The measurement's stretches: the background's eyes open, closed, open, then the three phases.
constexpr std::array<std::array<int, 2>, 6> kStretches = {
    {{0, 40}, {40, 100}, {100, 140}, {140, 200}, {200, 260}, {260, 320}}};

struct Outcome {
    int runs = 0;
    int trustworthyRuns = 0;  // every stretch of both channels trustworthy
    int seconds = 0;
    int faults = 0;          // seconds with no blink near rated flat, artefact or noisy
    int nearBlink = 0;       // seconds with a blink near
    int blinkArtefacts = 0;  // of those, rated a fault: two blinks too close together
    int blinkSeconds = 0;
    int blinkFarFromBlink = 0;  // blink seconds with no blink near
    int notGreen = 0;           // seconds after which a light was not green
    double worstShare = 1;      // lowest trusted share of any stretch
    std::string firstFaults;    // the first few seconds rated a fault, with their figures
};

std::string describe(std::uint64_t seed, int c, int s, const SecondRating& r, bool blinkNear) {
    const SecondFigures& f = r.figures;
    char text[200];
    std::snprintf(
        text, sizeof text,
        "  seed %llu ch %d s %d: %s%s, p-p %.0f, step %.0f, mean %.1f Hz, step RMS %.1f, out %.2f s\n",
        static_cast<unsigned long long>(seed), c + 1, s, std::string(qualityName(r.quality)).c_str(),
        blinkNear ? " (blink near)" : "", f.peakToPeakMicrovolts, f.maxStepMicrovolts, f.meanFrequencyHz,
        f.stepRmsMicrovolts, f.outsideSeconds);
    return text;
}

Outcome runRate(double rate) {
    Outcome o;
    for (int run = 0; run < kRunsPerRate; ++run) {
        const auto seed = static_cast<std::uint64_t>(1000 * rate) * 100000 + static_cast<std::uint64_t>(run);
        const SubjectMeasurement m = measureSubject(seed, {}, rate);
        bool trusted = true;
        for (int c = 0; c < 2; ++c) {
            std::vector<SecondRating> ratings;
            for (int s = 0; s < kSubjectSeconds; ++s) {
                ratings.push_back(rateSecond(m.second(c, s)));
                const Quality q = ratings.back().quality;
                ++o.seconds;
                const bool near = m.blinkNear(s);
                o.nearBlink += near;
                if (q != Quality::Usable && q != Quality::Blink &&
                    ++(near ? o.blinkArtefacts : o.faults) <= 5)
                    o.firstFaults += describe(seed, c, s, ratings.back(), near);
                if (q == Quality::Blink) {
                    ++o.blinkSeconds;
                    if (!m.blinkNear(s) && ++o.blinkFarFromBlink <= 5)
                        o.firstFaults += describe(seed, c, s, ratings.back(), false);
                }
            }
            for (const auto& [first, end] : kStretches) {
                const StretchSummary summary = summarise(ratings, first, end);
                trusted = trusted && summary.trustworthy();
                o.worstShare = std::min(o.worstShare, summary.trustedShare());
            }
        }
        ++o.runs;
        o.trustworthyRuns += trusted;
        LiveSignal live;
        for (std::size_t i = 0; i + 10 <= m.filtered[0].size(); i += 10) {
            live.addSamples(m.filtered[0].data() + i, m.filtered[1].data() + i, 10);
            if ((i + 10) % kSubjectRate == 0)
                o.notGreen += live.light(0) != Light::Green || live.light(1) != Light::Green;
        }
    }
    return o;
}

TEST(BlinkPopulation, CleanSubjectsAreTrustworthyAtEveryBlinkRate) {
    std::array<Outcome, kBlinkRates.size()> outcomes;
    std::vector<std::thread> threads;
    for (std::size_t r = 0; r < kBlinkRates.size(); ++r)
        threads.emplace_back([&outcomes, r] { outcomes[r] = runRate(kBlinkRates[r]); });
    for (std::thread& t : threads) t.join();
    for (std::size_t r = 0; r < kBlinkRates.size(); ++r) {
        const Outcome& o = outcomes[r];
        std::printf(
            "%.1f blinks/s: %d of %d runs trustworthy in every stretch (lowest share %.2f), "
            "%d of %d seconds blink seconds (%d far from a blink), %d rated a fault, %d of %d near a blink "
            "rated an artefact, %d lights not green\n",
            kBlinkRates[r], o.trustworthyRuns, o.runs, o.worstShare, o.blinkSeconds, o.seconds,
            o.blinkFarFromBlink, o.faults, o.blinkArtefacts, o.nearBlink, o.notGreen);
        EXPECT_EQ(o.runs, kRunsPerRate);
        EXPECT_GE(o.trustworthyRuns, 0.99 * o.runs) << kBlinkRates[r] << " blinks/s";
        EXPECT_EQ(o.faults, 0) << kBlinkRates[r] << " blinks/s\n" << o.firstFaults;
        EXPECT_GT(o.blinkSeconds, 0) << kBlinkRates[r] << " blinks/s";
        // A strong eyes-closed alpha second can pass the peak-to-peak limit on its own: left out as a
        // blink is, not a fault. Rare.
        EXPECT_LE(o.blinkFarFromBlink, 0.001 * o.blinkSeconds) << kBlinkRates[r] << " blinks/s\n"
                                                               << o.firstFaults;
        // Two blinks within half a second are more than a blink spoils; rare, and worth a look.
        EXPECT_LE(o.blinkArtefacts, 0.001 * o.nearBlink) << kBlinkRates[r] << " blinks/s\n" << o.firstFaults;
        // The light stays green but for the seconds after such a double blink.
        EXPECT_LE(o.notGreen, 3 * o.blinkArtefacts) << kBlinkRates[r] << " blinks/s";
    }
}

}  // namespace
}  // namespace kzc::quality
