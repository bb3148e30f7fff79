// Amplitude spectrum of one second: periodic Hann window, FFTW real-to-complex transform of
// 250 points (planned once), bins 0-124 scaled to microvolts of sine amplitude.
#include <fftw3.h>

#include <cmath>
#include <numbers>

#include "simd_clones.h"
#include "vesperdsp.h"

namespace kzc::vesperdsp {
namespace {

constexpr int kSize = VESPERDSP_WINDOW_SIZE;
constexpr int kBins = VESPERDSP_SPECTRUM_BINS;
constexpr int kComplexBins = kSize / 2 + 1;

struct Transform {
    fftw_plan plan = nullptr;
    double window[kSize];
};

Transform makeTransform() {
    Transform t;
    for (int n = 0; n < kSize; ++n) t.window[n] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / kSize);
    // Planning overwrites its arrays, so plan on scratch arrays of the same alignment as the
    // per-thread buffers (both 0 modulo FFTW's SIMD alignment) and keep them for the plan's life.
    auto* in = static_cast<double*>(fftw_malloc(sizeof(double) * kSize));
    auto* out = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * kComplexBins));
    // An estimated plan runs as fast as a measured one at this size, and is made in microseconds
    // instead of stalling the first call for milliseconds of trial transforms.
    // No memory for them, or no plan: fft reports failure (NULL) on every call.
    if (in != nullptr && out != nullptr) t.plan = fftw_plan_dft_r2c_1d(kSize, in, out, FFTW_ESTIMATE);
    return t;
}

// Made once, on first use (the static's guard makes that thread-safe, and later calls only test it).
const Transform& transform() {
    static const Transform t = makeTransform();
    return t;
}

struct SpectrumBuffers {
    alignas(64) double windowed[kSize];
    alignas(64) fftw_complex bins[kComplexBins];
    alignas(64) double spectrum[kBins];
};

VESPERDSP_SIMD_CLONES
void applyWindow(const double* __restrict raw, const double* __restrict window, double* __restrict out) {
    for (int n = 0; n < kSize; ++n) out[n] = raw[n] * window[n];
}

VESPERDSP_SIMD_CLONES
void amplitudes(const fftw_complex* __restrict bins, double* __restrict out) {
    // The Hann window's sum is kSize / 2; a sine's energy splits between +k and -k, hence
    // 2 / sum for bins above 0 (and 1 / sum at DC, fixed by the caller).
    constexpr double kScale = 4.0 / kSize;
    for (int k = 0; k < kBins; ++k)
        out[k] = kScale * std::sqrt(bins[k][0] * bins[k][0] + bins[k][1] * bins[k][1]);
}
thread_local SpectrumBuffers tBuffers;

}  // namespace
}  // namespace kzc::vesperdsp

extern "C" VESPERDSP_API double* fft(double* raw) noexcept {
    using namespace kzc::vesperdsp;
    try {
        SpectrumBuffers& b = tBuffers;
        if (raw == nullptr) {
            for (double& v : b.spectrum) v = 0.0;
            return b.spectrum;
        }
        const Transform& t = transform();
        if (t.plan == nullptr) return nullptr;
        applyWindow(raw, t.window, b.windowed);
        fftw_execute_dft_r2c(t.plan, b.windowed, b.bins);
        amplitudes(b.bins, b.spectrum);
        b.spectrum[0] *= 0.5;
        return b.spectrum;
    } catch (...) {
        // Nothing may unwind into a C caller.
        return nullptr;
    }
}
