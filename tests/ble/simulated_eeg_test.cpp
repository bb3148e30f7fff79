// The simulated signal as the app decodes it: its make-up and how the subject's eyes change it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "platform/ble/simulated_headband.h"
#include "sim_test_support.h"

namespace kzc::ble {
namespace {

constexpr double kRate = 250.0;
constexpr double kPi = 3.141592653589793;

// Power of the mean-free window at `hz` (plain DFT of one frequency, Hann window).
double powerAt(const std::vector<double>& x, size_t from, size_t n, double hz) {
    double mean = 0;
    for (size_t i = 0; i < n; ++i) mean += x[from + i];
    mean /= static_cast<double>(n);
    double re = 0, im = 0;
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(i) / static_cast<double>(n));
        const double v = (x[from + i] - mean) * w;
        const double phase = 2 * kPi * hz * static_cast<double>(i) / kRate;
        re += v * std::cos(phase);
        im -= v * std::sin(phase);
    }
    return re * re + im * im;
}

// Power in [lowHz, highHz] at 0.25 Hz steps, summed over 4 s windows of `seconds` from `start`.
double bandPower(const std::vector<double>& x, double start, double seconds, double lowHz, double highHz) {
    const size_t window = 1000;
    double total = 0;
    for (double t = start; t + 4.0 <= start + seconds + 1e-9; t += 4.0) {
        const auto from = static_cast<size_t>(t * kRate);
        for (double f = lowHz; f <= highHz + 1e-9; f += 0.25) total += powerAt(x, from, window, f);
    }
    return total;
}

struct Recording {
    std::vector<double> ch1, ch2;
};

// 30 s eyes open, then the close-eyes cue and 30 s eyes closed, then the open-eyes cue and 30 s more.
Recording eyesOpenClosedOpen(uint64_t seed) {
    SimulatorOptions o;
    o.seed = seed;
    SimulatedHeadband sim(o);
    test::Received got;
    test::subscribe(sim, got);
    double t = 0;
    auto runFor = [&](double seconds) {
        for (const double end = t + seconds; t < end - 1e-9;) sim.poll(t += 1.0 / 60.0);
    };
    runFor(30);
    sim.hearCue("KZC2");
    EXPECT_TRUE(sim.eyesClosed());
    runFor(30);
    sim.hearCue("ding");  // other clips leave the eyes as they are
    EXPECT_TRUE(sim.eyesClosed());
    sim.hearCue("KZC3");
    EXPECT_FALSE(sim.eyesClosed());
    runFor(30);
    return {test::channelSamples(got.packets, 1), test::channelSamples(got.packets, 2)};
}

TEST(SimulatedEeg, AlphaShareGrowsWhileTheEyesAreClosedAndFallsBackAfter) {
    for (uint64_t seed : {1u, 7u, 42u}) {
        const Recording r = eyesOpenClosedOpen(seed);
        for (const auto* ch : {&r.ch1, &r.ch2}) {
            ASSERT_EQ(ch->size(), 90u * 250u);
            auto share = [&](double start) {
                return bandPower(*ch, start, 24, 8, 12) / bandPower(*ch, start, 24, 1, 30);
            };
            auto alphaAmplitude = [&](double start) { return std::sqrt(bandPower(*ch, start, 24, 8, 12)); };
            // Skip the first seconds after each cue: the rhythm takes a moment to change.
            const double open = share(4), closed = share(34), openAgain = share(64);
            EXPECT_GT(closed, 1.5 * open) << "seed " << seed;
            EXPECT_GT(closed, 1.5 * openAgain) << "seed " << seed;
            // The band also holds background, so it grows a little less than the rhythm itself.
            const double growth = alphaAmplitude(34) / alphaAmplitude(4);
            EXPECT_GT(growth, 1.5) << "seed " << seed;
            EXPECT_LT(growth, 4.5) << "seed " << seed;
        }
    }
}

// Each sample minus the mean of the half second before it: what is left once offset and drift go.
std::vector<double> withoutBaseline(const std::vector<double>& x) {
    const size_t half = 125;
    std::vector<double> out;
    double sum = std::accumulate(x.begin(), x.begin() + half, 0.0);
    for (size_t i = half; i < x.size(); ++i) {
        out.push_back(x[i] - sum / half);
        sum += x[i] - x[i - half];
    }
    return out;
}

TEST(SimulatedEeg, OffsetMainsBackgroundAndBlinksLookLikeAHeadband) {
    const Recording r = eyesOpenClosedOpen(5);
    std::vector<std::vector<double>> residuals;
    for (const auto* ch : {&r.ch1, &r.ch2}) {
        const double mean = std::accumulate(ch->begin(), ch->begin() + 30 * 250, 0.0) / (30 * 250);
        EXPECT_GT(std::abs(mean), 80.0);  // electrode offset of some hundred microvolts
        EXPECT_LT(std::abs(mean), 600.0);
        // Mains pickup stands far above its neighbourhood.
        EXPECT_GT(powerAt(*ch, 0, 7500, 60.0), 20.0 * powerAt(*ch, 0, 7500, 55.0));
        // Background level, robust against blinks: the median absolute value as a standard deviation.
        residuals.push_back(withoutBaseline(*ch));
        std::vector<double> magnitude;
        for (double v : residuals.back()) magnitude.push_back(std::abs(v));
        std::nth_element(magnitude.begin(), magnitude.begin() + magnitude.size() / 2, magnitude.end());
        const double sigma = 1.4826 * magnitude[magnitude.size() / 2];
        EXPECT_GT(sigma, 8.0);
        EXPECT_LT(sigma, 45.0);
    }
    // Blinks: large slow bumps on both frontal channels at once, far more with the eyes open.
    auto blinks = [&](double fromSecond, double toSecond) {
        int count = 0;
        bool inBlink = false;
        for (auto i = static_cast<size_t>(fromSecond * 250); i < static_cast<size_t>(toSecond * 250) - 125;
             ++i) {
            const bool high = residuals[0][i] > 80.0 && residuals[1][i] > 60.0;
            if (high && !inBlink) ++count;
            inBlink = high;
        }
        return count;
    };
    const int open = blinks(0, 30), closed = blinks(34, 60);
    EXPECT_GE(open, 4);
    EXPECT_GT(open, closed + 3);
}

}  // namespace
}  // namespace kzc::ble
