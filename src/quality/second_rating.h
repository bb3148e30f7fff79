// One second of one channel's band-passed samples rated: usable, flat, artefact or noisy, with the
// figures the rating used. No engine, no allocation: cheap enough to rate every second live.
#pragma once

#include <span>
#include <string_view>

namespace kzc::quality {

enum class Quality { Usable, Flat, Artefact, Noisy };

// "usable", "flat", "artefact", "noisy": the words the result and the tools print.
std::string_view qualityName(Quality q);

struct SecondFigures {
    double rmsMicrovolts = 0;         // around the second's mean
    double peakToPeakMicrovolts = 0;  // largest minus smallest sample
    double maxStepMicrovolts = 0;     // largest change between neighbouring samples
    double meanFrequencyHz = 0;       // power-weighted mean frequency
    bool finite = true;               // every sample was a finite number
};

struct SecondRating {
    Quality quality = Quality::Usable;
    SecondFigures figures;
};

// The figures of `samples` taken at `sampleRate` per second.
SecondFigures measureSecond(std::span<const double> samples, double sampleRate = 250.0);

// Flat first (nothing to judge), then noisy (power high in frequency: muscle), then artefact
// (large or steep excursions with their power low: blinks, movement, knocks), else usable. An empty second,
// or one with a value that is not finite, is an artefact.
SecondRating rateSecond(std::span<const double> samples, double sampleRate = 250.0);

}  // namespace kzc::quality
