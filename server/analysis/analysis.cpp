/*
 * Turns the samples of a record's two channels into quality ratings, one-second spectra and band
 * powers. analyzeRecord runs analyzeChannel once per channel; that rates the seconds, passes the
 * background seconds one at a time to secondPower, and adds the usable ones into per-stretch and
 * whole-background sums, which it divides by their counts at the end. The Hann window and the FFT
 * plan are built on first use and shared by later calls, while the transform buffers belong to a
 * single call.
 */
#include "server/analysis/analysis.h"

#include <fftw3.h>

#include <cmath>
#include <mutex>

namespace kzc::server {
namespace {

constexpr int kN = records::kSamplesPerSecond;  // 250: 1 Hz per bin
constexpr int kBins = kN / 2 + 1;

// The periodic form of the Hann window (divided by kN, not kN - 1). Its energy, the sum of the
// squared weights, is 3/8 * 250 = 93.75, which secondPower divides out again.
struct Window {
    std::array<double, kN> w{};
    double energy = 0;
    Window() {
        for (int i = 0; i < kN; ++i) {
            w[static_cast<std::size_t>(i)] = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / kN);
            energy += w[static_cast<std::size_t>(i)] * w[static_cast<std::size_t>(i)];
        }
    }
};

const Window& window() {
    static const Window w;
    return w;
}

// FFTW's planner is not thread safe; the plan is made once and then run with new arrays,
// which is.
fftw_plan plan() {
    static std::mutex mutex;
    static fftw_plan p = nullptr;
    std::lock_guard lock(mutex);
    if (!p) {
        double* in = fftw_alloc_real(kN);
        fftw_complex* out = fftw_alloc_complex(kBins);
        // The arrays only serve the planning and can go at once: later runs bring their own, which
        // must have the same alignment, hence fftw_alloc in FftBuffers too.
        p = fftw_plan_dft_r2c_1d(kN, in, out, FFTW_ESTIMATE);
        fftw_free(in);
        fftw_free(out);
    }
    return p;
}

struct FftBuffers {
    double* in = fftw_alloc_real(kN);
    fftw_complex* out = fftw_alloc_complex(kBins);
    ~FftBuffers() {
        fftw_free(in);
        fftw_free(out);
    }
    FftBuffers() = default;
    FftBuffers(const FftBuffers&) = delete;
    FftBuffers& operator=(const FftBuffers&) = delete;
};

double bandSum(const std::array<double, kBins>& power, int lo, int hi) {
    double s = 0;
    for (int k = lo; k < hi; ++k) s += power[static_cast<std::size_t>(k)];
    return s;
}

// Needs at least 140 * 250 = 35,000 samples, because the loop steps through them by pointer.
ChannelAnalysis analyzeChannel(const std::vector<double>& samples) {
    ChannelAnalysis out;
    out.ratings = quality::rateSeconds(samples, kN);
    for (std::size_t st = 0; st < kQualityStretches.size(); ++st)
        out.stretchQuality[st] =
            quality::summarise(out.ratings, kQualityStretches[st].first, kQualityStretches[st].end);
    std::array<BandValues, 3> sums{};
    BandValues background{};
    double backgroundTotal = 0;
    out.spectrogramDb.resize(kBackgroundSeconds);
    for (int s = 0; s < kBackgroundSeconds; ++s) {
        auto power = secondPower(samples.data() + static_cast<std::ptrdiff_t>(s) * kN);
        // Second 39 falls in stretch 0, 40 in stretch 1 and 100 in stretch 2.
        std::size_t stretch = s < kStretches[1].first ? 0 : s < kStretches[2].first ? 1 : 2;
        // Filled before the quality check, so unusable seconds keep their row. The 1e-6 turns zero
        // power into -60 dB instead of minus infinity.
        for (int k = 0; k < kSpectrogramBins; ++k)
            out.spectrogramDb[static_cast<std::size_t>(s)][static_cast<std::size_t>(k)] =
                10.0 * std::log10(power[static_cast<std::size_t>(k)] + 1e-6);
        // A flat, artefact or noisy second would bias every figure below.
        const auto at = static_cast<std::size_t>(s);
        if (at >= out.ratings.size() || out.ratings[at].quality != quality::Quality::Usable) continue;
        ++out.stretchSecondsUsed[stretch];
        ++out.backgroundSecondsUsed;
        for (std::size_t b = 0; b < kBandCount; ++b) {
            double p = bandSum(power, kBands[b].lo, kBands[b].hi);
            sums[stretch][b] += p;
            background[b] += p;
        }
        // Summed from the bins and not from the bands, which overlap (alpha and low alpha share
        // bins 8 and 9) and would count power twice.
        backgroundTotal += bandSum(power, kTotalLo, kTotalHi);
    }
    for (std::size_t st = 0; st < kStretches.size(); ++st) {
        const int used = out.stretchSecondsUsed[st];
        for (std::size_t b = 0; b < kBandCount; ++b)
            out.stretchPower[st][b] = used > 0 ? sums[st][b] / used : 0;
    }
    const double eyesOpen = 0.5 * (out.stretchPower[0][kAlphaBand] + out.stretchPower[2][kAlphaBand]);
    out.alphaReactivity = eyesOpen > 0 ? out.stretchPower[1][kAlphaBand] / eyesOpen : 0;
    for (std::size_t b = 0; b < kBandCount; ++b) {
        // The root comes after the averaging: a mean of 100 µV² gives 10 µV.
        out.mapAbsolute[b] =
            out.backgroundSecondsUsed > 0 ? std::sqrt(background[b] / out.backgroundSecondsUsed) : 0;
        out.mapRelative[b] = backgroundTotal > 0 ? 100.0 * background[b] / backgroundTotal : 0;
    }
    return out;
}

}  // namespace

std::array<double, kBins> secondPower(const double* samples) {
    FftBuffers buffers;
    double mean = 0;
    for (int i = 0; i < kN; ++i) mean += samples[i];
    mean /= kN;
    const Window& w = window();
    // Without the mean taken off, the window would spread a constant offset into bin 1, the lowest
    // bin of delta.
    for (int i = 0; i < kN; ++i) buffers.in[i] = (samples[i] - mean) * w.w[static_cast<std::size_t>(i)];
    fftw_execute_dft_r2c(plan(), buffers.in, buffers.out);
    // One-sided, scaled so that the bins add up to the mean square of the signal.
    std::array<double, kBins> power{};
    for (int k = 0; k < kBins; ++k) {
        double re = buffers.out[k][0], im = buffers.out[k][1];
        double p = (re * re + im * im) / (kN * w.energy);
        // Bins 1-124 stand for their negative-frequency twins as well, so they count double; 0 and
        // 125 have none. A 10 µV sine at 10 Hz gives 33.3 in bin 10 and 8.3 in bins 9 and 11,
        // together its mean square of 50.
        power[static_cast<std::size_t>(k)] = (k == 0 || k == kN / 2) ? p : 2 * p;
    }
    return power;
}

Analysis analyzeRecord(const records::ParsedRecord& record) {
    Analysis a;
    a.channels[0] = analyzeChannel(record.ch1);
    a.channels[1] = analyzeChannel(record.ch2);
    for (std::size_t i = 0; i < a.phases.size(); ++i) {
        const auto& block = record.blocks[i];
        a.phases[i] = {block.name, block.count, block.sum, block.steps};
    }
    return a;
}

}  // namespace kzc::server
