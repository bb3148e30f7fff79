#include "quality/second_rating.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "quality/thresholds.h"

namespace kzc::quality {

std::string_view qualityName(Quality q) {
    switch (q) {
        case Quality::Usable:
            return "usable";
        case Quality::Flat:
            return "flat";
        case Quality::Artefact:
            return "artefact";
        case Quality::Noisy:
            return "noisy";
    }
    return "usable";
}

SecondFigures measureSecond(std::span<const double> samples, double sampleRate) {
    SecondFigures f;
    const std::size_t n = samples.size();
    if (n < 2) return f;
    // One pass; sums taken around the first sample keep the variance exact for large offsets.
    const double origin = samples[0];
    double sum = 0, squares = 0, stepSquares = 0, lo = samples[0], hi = samples[0], maxStep = 0;
    double previous = samples[0];
    for (std::size_t i = 0; i < n; ++i) {
        const double x = samples[i];
        const double d = x - origin;
        sum += d;
        squares += d * d;
        lo = std::min(lo, x);
        hi = std::max(hi, x);
        const double step = x - previous;
        stepSquares += step * step;
        maxStep = std::max(maxStep, std::fabs(step));
        previous = x;
    }
    // A NaN or an infinity anywhere leaves the sums non-finite.
    f.finite = std::isfinite(sum) && std::isfinite(squares) && std::isfinite(stepSquares);
    if (!f.finite) return f;
    const double mean = sum / static_cast<double>(n);
    const double variance = std::max(0.0, squares / static_cast<double>(n) - mean * mean);
    f.rmsMicrovolts = std::sqrt(variance);
    f.peakToPeakMicrovolts = hi - lo;
    f.maxStepMicrovolts = maxStep;
    if (variance > 0) {
        // For a sine of frequency f the first difference has 2 (1 - cos(2 pi f / rate)) times its
        // power; solving that for f gives the power-weighted mean frequency of any signal.
        const double ratio = stepSquares / static_cast<double>(n - 1) / variance;
        const double c = std::clamp(1.0 - ratio / 2.0, -1.0, 1.0);
        f.meanFrequencyHz = sampleRate / (2.0 * std::numbers::pi) * std::acos(c);
    }
    return f;
}

SecondRating rateSecond(std::span<const double> samples, double sampleRate) {
    SecondRating r;
    r.figures = measureSecond(samples, sampleRate);
    const SecondFigures& f = r.figures;
    if (samples.size() < 2 || !f.finite) {
        r.quality = Quality::Artefact;
        return r;
    }
    if (f.rmsMicrovolts < kFlatRmsMicrovolts) {
        r.quality = Quality::Flat;
    } else if (f.meanFrequencyHz > kNoisyMeanFrequencyHz) {
        // Muscle: its large, fast swings are not a blink or a knock, whose power sits low.
        r.quality = Quality::Noisy;
    } else if (f.peakToPeakMicrovolts > kArtefactPeakToPeakMicrovolts ||
               f.maxStepMicrovolts > kArtefactStepMicrovolts) {
        r.quality = Quality::Artefact;
    }
    return r;
}

}  // namespace kzc::quality
