/*
 * Checks the spectrum and the band values of the signal library with pure tones whose exact
 * answers are known. Each test builds a window with tone(), passes it through fft and, for band
 * tests, hands that spectrum on to bandAbs. Whole-number frequencies fall exactly on a bin, so the
 * window's leakage reaches just the two neighbouring bins and the limits can be worked out by
 * hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "platform/native/vesperdsp_library.h"
#include "vesperdsp.h"

namespace {

// Fills one window with a cosine. The default phase is neither 0 nor a quarter turn, so a result
// that depended on phase would show up.
std::vector<double> tone(double frequencyHz, double amplitude, double phase = 0.3) {
    std::vector<double> x(VESPERDSP_WINDOW_SIZE);
    for (int n = 0; n < VESPERDSP_WINDOW_SIZE; ++n) {
        x[static_cast<std::size_t>(n)] =
            amplitude * std::cos(2.0 * std::numbers::pi * frequencyHz * n / VESPERDSP_SAMPLE_RATE + phase);
    }
    return x;
}

class SpectrumAndBands : public ::testing::Test {
  protected:
    void SetUp() override {
        auto dsp = kzc::native::Vesperdsp::get();
        // A fatal failure in SetUp keeps the test body from running, so dsp_ is not used while
        // null.
        ASSERT_TRUE(dsp.ok()) << dsp.error();
        dsp_ = *dsp;
    }
    std::vector<double> spectrum(std::vector<double> x) {
        // fft gets a writable pointer, hence the parameter by value. The result is copied out so
        // that it no longer depends on the library's buffer.
        const double* s = dsp_->fft(x.data());
        return {s, s + VESPERDSP_SPECTRUM_BINS};
    }
    std::vector<double> bands(std::vector<double> x) {
        std::vector<double> s = spectrum(std::move(x));
        const double* b = dsp_->bandAbs(s.data());
        return {b, b + VESPERDSP_BAND_COUNT};
    }
    kzc::native::Vesperdsp* dsp_ = nullptr;
};

TEST_F(SpectrumAndBands, IntegerToneReadsItsAmplitudeAtItsBin) {
    for (int k : {2, 10, 37, 124}) {
        const std::vector<double> s = spectrum(tone(k, 20.0));
        for (int bin = 0; bin < VESPERDSP_SPECTRUM_BINS; ++bin) {
            // The Hann window puts half the amplitude into each neighbour and nothing further.
            const double expected = bin == k ? 20.0 : (std::abs(bin - k) == 1 ? 10.0 : 0.0);
            EXPECT_NEAR(s[static_cast<std::size_t>(bin)], expected, 1e-9) << "tone " << k << " bin " << bin;
        }
    }
    // A constant input has no mirrored negative frequency, so bin 0 must read 7 itself, not twice
    // that.
    EXPECT_NEAR(spectrum(std::vector<double>(VESPERDSP_WINDOW_SIZE, 7.0))[0], 7.0, 1e-9);
}

struct BandEdges {
    int band;
    int firstBin;
    int endBin;
};

// The documented bands as half-open bin ranges.
const BandEdges kBands[] = {
    {VESPERDSP_BAND_DELTA, 1, 4},        {VESPERDSP_BAND_THETA, 4, 8},
    {VESPERDSP_BAND_ALPHA, 8, 13},       {VESPERDSP_BAND_BETA, 13, 30},
    {VESPERDSP_BAND_GAMMA, 30, 45},      {VESPERDSP_BAND_LOW_ALPHA, 8, 10},
    {VESPERDSP_BAND_HIGH_ALPHA, 10, 13}, {VESPERDSP_BAND_SMR, 12, 15},
    {VESPERDSP_BAND_LOW_BETA, 15, 18},   {VESPERDSP_BAND_MID_BETA, 18, 21},
    {VESPERDSP_BAND_HIGH_BETA, 21, 30},  {VESPERDSP_BAND_LOW_THETA, 4, 6},
    {VESPERDSP_BAND_HIGH_THETA, 6, 8},   {VESPERDSP_BAND_TOTAL, 1, 45},
};

TEST_F(SpectrumAndBands, EachBandEdgeSeparatesPureTones) {
    constexpr double kAmplitude = 30.0;
    // Band values are RMS, so a tone of amplitude 30 should give about 21.2.
    const double rms = kAmplitude / std::sqrt(2.0);
    for (const BandEdges& e : kBands) {
        const auto value = [&](int hz) {
            return bands(tone(hz, kAmplitude))[static_cast<std::size_t>(e.band)];
        };
        // A tone on the first or last bin of the band keeps all but its outer neighbour's share;
        // one just outside leaves only that neighbour's share inside.
        EXPECT_GT(value(e.firstBin), 0.9 * rms) << "band " << e.band << " first bin";
        EXPECT_GT(value(e.endBin - 1), 0.9 * rms) << "band " << e.band << " last bin";
        EXPECT_LT(value(e.endBin), 0.45 * rms) << "band " << e.band << " end";
        // For a band that starts at bin 1 the bin below is 0, a constant and not a tone, so the
        // check is skipped.
        if (e.firstBin > 1) {
            EXPECT_LT(value(e.firstBin - 1), 0.45 * rms) << "band " << e.band << " below";
        }
        // Three bins are needed to hold a tone and both neighbours. Delta, bins 1 to 3, just fits
        // with a tone at 2 Hz.
        if (e.endBin - e.firstBin >= 3) {
            EXPECT_NEAR(value(e.firstBin + 1), rms, 1e-9) << "band " << e.band << " inside: the tone's RMS";
        }
    }
}

TEST_F(SpectrumAndBands, TonesInOneBandAddTheirPowers) {
    // 10 Hz and 20 Hz with their leakage lie wholly inside 1-45 Hz and do not share a bin.
    std::vector<double> x = tone(10, 12.0);
    const std::vector<double> y = tone(20, 16.0, 1.1);
    for (std::size_t n = 0; n < x.size(); ++n) x[n] += y[n];
    // Powers add, not amplitudes: (144 + 256) / 2 = 200, whose root is about 14.14.
    EXPECT_NEAR(bands(x)[VESPERDSP_BAND_TOTAL], std::sqrt((12.0 * 12.0 + 16.0 * 16.0) / 2.0), 1e-9);
}

}  // namespace
