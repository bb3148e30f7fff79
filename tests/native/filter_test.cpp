/*
 * Checks the bandpass filter by its impulse response, by comparison with a direct convolution, by
 * its gain at single frequencies and by its behaviour across threads. The first three go through
 * helpers that feed the window-based entry point with a longer signal, while the last calls that
 * entry directly. SetUp fetches the entry point once for each test.
 */
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "platform/native/vesperdsp_library.h"
#include "tone_response.h"
#include "vesperdsp.h"

namespace {

using kzc::filter_response::filterInPackets;
using kzc::filter_response::toDecibels;
using kzc::filter_response::toneGain;

class BandpassFilter : public ::testing::Test {
  protected:
    void SetUp() override {
        auto dsp = kzc::native::Vesperdsp::get();
        ASSERT_TRUE(dsp.ok()) << dsp.error();
        filter_ = (*dsp)->filterEntry();
    }
    kzc::filter_response::WindowFilter filter_ = nullptr;
};

TEST_F(BandpassFilter, ImpulseResponseIsASymmetricFirOfAtMost241Taps) {
    std::vector<double> impulse(600, 0.0);
    impulse[0] = 1.0;
    const std::vector<double> h = filterInPackets(filter_, impulse);
    // Exact zeros after the last tap show that the filter has no feedback, whose tail would fade
    // but not end.
    for (std::size_t n = VESPERDSP_FILTER_TAPS; n < h.size(); ++n) ASSERT_EQ(h[n], 0.0) << n;
    // Mirrored taps, such as 0 and 240, must agree, which gives all frequencies the same delay.
    for (int n = 0; n < VESPERDSP_FILTER_TAPS; ++n) {
        EXPECT_NEAR(h[static_cast<std::size_t>(n)],
                    h[static_cast<std::size_t>(VESPERDSP_FILTER_TAPS - 1 - n)], 1e-15)
            << n;
    }
}

TEST_F(BandpassFilter, WindowByWindowEqualsOneContinuousFiltering) {
    std::vector<double> impulse(600, 0.0);
    impulse[0] = 1.0;
    const std::vector<double> h = filterInPackets(filter_, impulse);

    std::mt19937_64 random(7);
    std::normal_distribution<double> noise(0.0, 50.0);
    std::vector<double> x(5000);
    // The large offset and the slow sine make a fault at a window boundary stand out. The fixed
    // seed repeats the same noise in each run.
    for (std::size_t n = 0; n < x.size(); ++n) x[n] = noise(random) + 300.0 + 20.0 * std::sin(0.25 * n);

    const std::vector<double> windowed = filterInPackets(filter_, x);
    // Must be fatal, because the loop below indexes windowed by positions in x.
    ASSERT_EQ(windowed.size(), x.size());
    double worst = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        double direct = 0.0;
        // Plain convolution with the measured taps. The limit k <= n treats samples before the
        // start as zero, as a fresh filter would.
        for (std::size_t k = 0; k < VESPERDSP_FILTER_TAPS && k <= n; ++k) direct += h[k] * x[n - k];
        worst = std::max(worst, std::abs(direct - windowed[n]));
    }
    EXPECT_LT(worst, 1e-9);
}

TEST_F(BandpassFilter, MagnitudeResponseMeetsItsTargets) {
    // Half a decibel allows a gain from about 0.94 to 1.06.
    for (double f = 3.0; f <= 40.0; f += 0.5)
        EXPECT_NEAR(toDecibels(toneGain(filter_, f)), 0.0, 0.5) << f << " Hz";
    EXPECT_LE(toDecibels(toneGain(filter_, 0.5)), -6.0);
    EXPECT_LE(toDecibels(toneGain(filter_, 0.0)), -60.0);
    EXPECT_LE(toDecibels(toneGain(filter_, 60.0)), -60.0);
    for (double f = 56.0; f < 125.0; f += 0.5)
        EXPECT_LE(toDecibels(toneGain(filter_, f)), -50.0) << f << " Hz";
}

TEST_F(BandpassFilter, ResultsArePerThread) {
    std::vector<double> a(VESPERDSP_WINDOW_SIZE, 0.0), b(VESPERDSP_WINDOW_SIZE, 0.0);
    // One thread filters an impulse and the other plain zeros, so a shared result buffer would be
    // overwritten and differ from the copy.
    a[240] = 1.0;
    const double* mine = filter_(a.data());
    const std::vector<double> expected(mine, mine + VESPERDSP_FILTER_OUTPUTS);
    std::thread other([&] { filter_(b.data()); });
    // Joining before the comparison makes sure the other call has finished.
    other.join();
    EXPECT_EQ(std::vector<double>(mine, mine + VESPERDSP_FILTER_OUTPUTS), expected);
}

}  // namespace
