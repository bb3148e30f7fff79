// One second of one channel's band-passed samples rated: usable, flat, artefact or noisy, with the
// figures the rating used. No engine, no allocation: cheap enough to rate every second live.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace kzc::quality {

// Blink: the second's only fault is one blink (expected, left out of the analysis, but not a
// fault of the measurement). Appended last: the numbers of the others stay.
enum class Quality { Usable, Flat, Artefact, Noisy, Blink };
inline constexpr std::size_t kQualityCount = 5;

// "usable", "flat", "artefact", "noisy", "blink": the words the result and the tools print.
std::string_view qualityName(Quality q);

struct SecondFigures {
    double rmsMicrovolts = 0;         // around the second's mean
    double peakToPeakMicrovolts = 0;  // largest minus smallest sample
    double maxStepMicrovolts = 0;     // largest change between neighbouring samples
    double meanFrequencyHz = 0;       // power-weighted mean frequency
    bool finite = true;               // every sample was a finite number
    // Time spent beyond kBlinkExcursionMicrovolts of the second's median, in seconds: how much of
    // the second a blink or an artefact spoils. Measured only when the peak-to-peak is over the
    // artefact limit (0 otherwise).
    double outsideSeconds = 0;
    // RMS of the steps between neighbouring samples: fast activity in µV, which a blink's slow
    // power does not hide the way it lowers the mean frequency.
    double stepRmsMicrovolts = 0;
};

struct SecondRating {
    Quality quality = Quality::Usable;
    SecondFigures figures;
};

// The figures of `samples` taken at `sampleRate` per second.
SecondFigures measureSecond(std::span<const double> samples, double sampleRate = 250.0);

// Flat first (nothing to judge), then noisy (power high in frequency: muscle), then artefact
// (large or steep excursions with their power low: movement, knocks) unless the excursion is one
// blink's (not steep, not too large, out of EEG's range for under half a second), else usable. An empty
// second, or one with a value that is not finite, is an artefact.
SecondRating rateSecond(std::span<const double> samples, double sampleRate = 250.0);

}  // namespace kzc::quality
