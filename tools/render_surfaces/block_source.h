// Where the surfaces' spectra come from: a stored record (its first 140 seconds) or a simulated,
// deterministic measurement. 31 bins per second, oldest second first, as the controller keeps them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/result.h"

namespace kzc::render {

inline constexpr int kSeconds = 140;
inline constexpr int kBins = 31;
inline constexpr int kBlock = 250;

struct Spectra {
    std::vector<double> ch1, ch2;  // kSeconds * kBins each
    bool nativeSpectrum = false;   // the spectrum library computed them
};

// The amplitude spectrum of one second (Hann window, sine amplitude in µV), bins 0-30: from the
// spectrum library when it loads, else the same formula computed here.
void spectrumOf(const double* samples, double* bins31, bool& usedNative);

Result<Spectra> spectraFromRecord(const std::string& path, const std::string& key);
Spectra simulatedSpectra(std::uint64_t seed);

}  // namespace kzc::render
