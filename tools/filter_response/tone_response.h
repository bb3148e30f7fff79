// Measures the gain of the per-packet filter the way the stream uses it: a test tone fed in
// packets of ten through a 250-sample window that shifts by ten, one filter call per packet.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace kzc::filter_response {

using WindowFilter = double* (*)(double*);

constexpr int kRate = 250;
constexpr int kWindow = 250;
constexpr int kPacket = 10;

// The outputs for `input`, packet by packet, starting from a window of zeros.
inline std::vector<double> filterInPackets(WindowFilter filter, const std::vector<double>& input) {
    std::array<double, kWindow> window{};
    std::vector<double> output;
    output.reserve(input.size());
    for (std::size_t start = 0; start + kPacket <= input.size(); start += kPacket) {
        std::copy(window.begin() + kPacket, window.end(), window.begin());
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(start), kPacket, window.end() - kPacket);
        const double* out = filter(window.data());
        output.insert(output.end(), out, out + kPacket);
    }
    return output;
}

// Gain (output amplitude over input amplitude) for a unit cosine at `frequencyHz`, fitted by
// least squares over the samples after the filter's start-up (the first window's history).
inline double toneGain(WindowFilter filter, double frequencyHz, int seconds = 8) {
    const int total = seconds * kRate;
    std::vector<double> x(static_cast<std::size_t>(total));
    const double w = 2.0 * std::numbers::pi * frequencyHz / kRate;
    for (int n = 0; n < total; ++n) x[static_cast<std::size_t>(n)] = std::cos(w * n);
    const std::vector<double> y = filterInPackets(filter, x);
    const int settled = 2 * kRate;  // well past the 240 samples of start-up
    if (frequencyHz == 0.0) {
        double sum = 0.0;
        for (int n = settled; n < total; ++n) sum += y[static_cast<std::size_t>(n)];
        return std::abs(sum / (total - settled));
    }
    // Fit y = a cos(wn) + b sin(wn): solve the 2x2 normal equations.
    double cc = 0, ss = 0, cs = 0, yc = 0, ys = 0;
    for (int n = settled; n < total; ++n) {
        const double c = std::cos(w * n), s = std::sin(w * n), v = y[static_cast<std::size_t>(n)];
        cc += c * c, ss += s * s, cs += c * s, yc += v * c, ys += v * s;
    }
    const double det = cc * ss - cs * cs;
    if (std::abs(det) < 1e-9 * cc * cc) return std::abs(yc / cc);  // Nyquist: the sine vanishes
    const double a = (yc * ss - ys * cs) / det;
    const double b = (ys * cc - yc * cs) / det;
    return std::hypot(a, b);
}

inline double toDecibels(double gain) {
    return 20.0 * std::log10(std::max(gain, 1e-15));
}

}  // namespace kzc::filter_response
