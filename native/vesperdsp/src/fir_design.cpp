/*
 * Computes the coefficients of the band-pass filter. designBandpass calls kaiserLowpass once for
 * each band edge and subtracts the results tap by tap, so both calls need the same length;
 * kaiserLowpass takes its window from besselI0. Nothing is kept between calls.
 */
#include "fir_design.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kzc::vesperdsp {

double besselI0(double x) {
    // The series converges fast for the arguments of a Kaiser window (beta below 20).
    const double q = x * x / 4.0;
    double term = 1.0;
    double sum = 1.0;
    // Stops once a term is too small to change the sum in double precision; for x = 0 the second
    // term is already 0 and the result is 1.
    for (int k = 1; k < 200 && term > sum * 1e-17; ++k) {
        term *= q / (static_cast<double>(k) * static_cast<double>(k));
        sum += term;
    }
    return sum;
}

std::vector<double> kaiserLowpass(int taps, double cutoffHz, double sampleRateHz, double beta) {
    std::vector<double> h(static_cast<std::size_t>(taps));
    // Needs taps above 1: with one tap, middle is 0 and r below becomes 0/0.
    const double middle = (taps - 1) / 2.0;
    const double fc = cutoffHz / sampleRateHz;  // cycles per sample
    const double i0Beta = besselI0(beta);
    double sum = 0.0;
    for (int n = 0; n < taps; ++n) {
        const double t = n - middle;
        const double sinc =
            t == 0.0 ? 2.0 * fc : std::sin(2.0 * std::numbers::pi * fc * t) / (std::numbers::pi * t);
        const double r = t / middle;
        // Rounding could push 1 - r * r just below zero at the ends, and sqrt would then give NaN.
        const double window = besselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0Beta;
        h[static_cast<std::size_t>(n)] = sinc * window;
        sum += h[static_cast<std::size_t>(n)];
    }
    for (double& v : h) v /= sum;
    return h;
}

std::vector<double> designBandpass(const BandpassDesign& design) {
    std::vector<double> wide =
        kaiserLowpass(design.taps, design.highCutoffHz, design.sampleRateHz, design.highBeta);
    const std::vector<double> narrow =
        kaiserLowpass(design.taps, design.lowCutoffHz, design.sampleRateHz, design.lowBeta);
    for (std::size_t i = 0; i < wide.size(); ++i) wide[i] -= narrow[i];
    // Mirror the halves so the coefficients are exactly symmetric despite rounding.
    for (std::size_t i = 0; i < wide.size() / 2; ++i) {
        // With 241 taps this pairs 0 with 240 up to 119 with 121 and leaves tap 120 alone.
        // firTenOutputs applies the taps unreversed and relies on this symmetry.
        const double mean = 0.5 * (wide[i] + wide[wide.size() - 1 - i]);
        wide[i] = mean;
        wide[wide.size() - 1 - i] = mean;
    }
    return wide;
}

}  // namespace kzc::vesperdsp
