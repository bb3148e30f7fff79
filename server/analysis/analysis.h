// The analysis of one record: one-second spectra (Hann window, 250-point FFT, 1 Hz bins) of both
// channels, band powers per stretch of the background phase, the eyes-closed alpha reactivity,
// brain-map values and the results of the three scored phases.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "quality/stretch_summary.h"
#include "records/record_format.h"

namespace kzc::server {

// A band takes the 1 Hz bins lo <= f < hi.
struct Band {
    std::string_view key;
    std::string_view label;
    int lo;
    int hi;
};
inline constexpr std::size_t kBandCount = 14;
inline constexpr std::array<Band, kBandCount> kBands{{
    {"delta", "Delta 1-4 Hz", 1, 4},
    {"theta", "Theta 4-8 Hz", 4, 8},
    {"alpha", "Alpha 8-13 Hz", 8, 13},
    {"smr", "SMR 12-15 Hz", 12, 15},
    {"beta", "Beta 13-30 Hz", 13, 30},
    {"low_beta", "Low Beta 15-18 Hz", 15, 18},
    {"high_beta", "High Beta 20-30 Hz", 20, 30},
    {"gamma", "Gamma 30-45 Hz", 30, 45},
    {"low_theta", "Low Theta 4-6 Hz", 4, 6},
    {"high_theta", "High Theta 6-8 Hz", 6, 8},
    {"low_alpha", "Low Alpha 8-10 Hz", 8, 10},
    {"high_alpha", "High Alpha 10-13 Hz", 10, 13},
    {"mid_beta", "Mid Beta 18-20 Hz", 18, 20},
    {"low_gamma", "Low Gamma 30-38 Hz", 30, 38},
}};
inline constexpr std::size_t kAlphaBand = 2;
// The total that relative values are shares of: 1-45 Hz.
inline constexpr int kTotalLo = 1;
inline constexpr int kTotalHi = 45;

// The background phase's stretches: eyes open 1 (0-39 s), eyes closed (40-99 s), eyes open 2
// (100-139 s).
struct Stretch {
    std::string_view key;
    std::string_view label;
    int first;
    int end;  // one past the last second
};
inline constexpr std::array<Stretch, 3> kStretches{{
    {"eyes_open_1", "睁眼 1", 0, 40},
    {"eyes_closed", "闭眼", 40, 100},
    {"eyes_open_2", "睁眼 2", 100, 140},
}};
inline constexpr int kBackgroundSeconds = 140;
// Every stretch of the measurement, for its quality: the three above and the scored phases.
inline constexpr std::array<Stretch, 6> kQualityStretches{{
    kStretches[0],
    kStretches[1],
    kStretches[2],
    {"rest", "放松", 140, 200},
    {"attention", "注意力", 200, 260},
    {"concentration", "专注力", 260, 320},
}};
inline constexpr int kSpectrogramBins = 31;  // 0-30 Hz

using BandValues = std::array<double, kBandCount>;

struct ChannelAnalysis {
    // Every second of the measurement rated, and each of kQualityStretches summed up.
    std::vector<quality::SecondRating> ratings;
    std::array<quality::StretchSummary, kQualityStretches.size()> stretchQuality{};
    // Band powers, reactivity and the brain map use only the usable seconds; a stretch without
    // one has zero powers.
    std::array<BandValues, 3> stretchPower{};  // mean µV² per usable second of each stretch
    std::array<int, 3> stretchSecondsUsed{};
    // Alpha power eyes closed divided by the mean of the two eyes-open stretches (0 when
    // the eyes-open alpha power is 0).
    double alphaReactivity = 0;
    BandValues mapAbsolute{};  // RMS amplitude in µV over the usable background seconds
    BandValues mapRelative{};  // share of the 1-45 Hz power in %
    int backgroundSecondsUsed = 0;
    std::vector<std::array<double, kSpectrogramBins>> spectrogramDb;  // 140 seconds, 10·log10(µV²)
};

struct PhaseResult {
    std::string name;
    int count = 0;
    double sum = 0;
    std::vector<int> steps;  // 1-60
};

struct Analysis {
    std::array<ChannelAnalysis, 2> channels;
    std::array<PhaseResult, 3> phases;
};

// One second of samples (250 values) into the one-sided power of the bins 0-125 in µV².
std::array<double, 126> secondPower(const double* samples);

Analysis analyzeRecord(const records::ParsedRecord& record);

}  // namespace kzc::server
