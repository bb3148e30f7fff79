#include "quality/second_rating.h"

#include <algorithm>
#include <array>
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
        case Quality::Blink:
            return "blink";
    }
    return "usable";
}

namespace {

// For a sine of frequency f the first difference has 2 (1 - cos(2 pi f / rate)) times its power;
// solving that for f gives the power-weighted mean frequency of any signal.
double meanFrequency(double stepPower, double power, double sampleRate) {
    if (!(power > 0)) return 0;
    const double c = std::clamp(1.0 - stepPower / power / 2.0, -1.0, 1.0);
    return sampleRate / (2.0 * std::numbers::pi) * std::acos(c);
}

// The time spent beyond kBlinkExcursionMicrovolts of the median. Only asked when the peak-to-peak
// is over the artefact limit, so it costs nothing on usable seconds. The median of the first 512
// samples (a second at 250 per second, with room) keeps it free of allocation.
double secondsOutside(std::span<const double> samples, double sampleRate) {
    std::array<double, 512> buffer{};
    const std::size_t n = std::min(samples.size(), buffer.size());
    std::copy_n(samples.begin(), n, buffer.begin());
    auto middle = buffer.begin() + static_cast<std::ptrdiff_t>(n / 2);
    std::nth_element(buffer.begin(), middle, buffer.begin() + static_cast<std::ptrdiff_t>(n));
    const double median = *middle;
    const auto outside = std::count_if(samples.begin(), samples.end(), [median](double x) {
        return std::fabs(x - median) > kBlinkExcursionMicrovolts;
    });
    return static_cast<double>(outside) / sampleRate;
}

bool oneBlink(const SecondFigures& f) {
    return f.peakToPeakMicrovolts <= kBlinkPeakToPeakMicrovolts &&
           f.maxStepMicrovolts <= kArtefactStepMicrovolts && f.outsideSeconds <= kBlinkOutsideSeconds;
}

}  // namespace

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
    f.meanFrequencyHz = meanFrequency(stepSquares / static_cast<double>(n - 1), variance, sampleRate);
    f.stepRmsMicrovolts = std::sqrt(stepSquares / static_cast<double>(n - 1));
    if (f.peakToPeakMicrovolts > kArtefactPeakToPeakMicrovolts)
        f.outsideSeconds = secondsOutside(samples, sampleRate);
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
    } else if (f.meanFrequencyHz > kNoisyMeanFrequencyHz && f.stepRmsMicrovolts > kNoisyStepRmsMicrovolts) {
        // Muscle: its large, fast swings are not a blink or a knock, whose power sits low.
        r.quality = Quality::Noisy;
    } else if (f.peakToPeakMicrovolts > kArtefactPeakToPeakMicrovolts ||
               f.maxStepMicrovolts > kArtefactStepMicrovolts) {
        // Muscle under a blink: the blink lowers the mean frequency, not the fast steps.
        if (!oneBlink(f)) {
            r.quality = Quality::Artefact;
        } else {
            r.quality = f.stepRmsMicrovolts > kNoisyStepRmsMicrovolts ? Quality::Noisy : Quality::Blink;
        }
    }
    return r;
}

}  // namespace kzc::quality
