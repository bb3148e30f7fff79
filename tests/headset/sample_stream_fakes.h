// Scriptable stand-ins for the spectrum library, so stream tests can inject any filter or
// spectrum output and see what the stream hands on.
#pragma once

#include <array>
#include <cmath>
#include <deque>
#include <vector>

#include "headset/sample_stream.h"

namespace kzc::headset::testing {

struct FakeSignal {
    using Ten = std::array<double, SampleStream::packetSize>;
    using Spectrum = std::array<double, SampleStream::FFTSize>;

    // Scripted results, used in call order; when empty the fakes pass their input through.
    inline static std::deque<Ten> filterResults;
    inline static std::deque<Spectrum> fftResults;
    inline static std::vector<Spectrum> bandAbsInputs;
    inline static Ten filterOut{};
    inline static Spectrum fftOut{};
    inline static std::array<double, SampleStream::BandSize> bandsOut{};

    static void reset() {
        filterResults.clear();
        fftResults.clear();
        bandAbsInputs.clear();
    }

    // The sample is its three bytes as one plain number, so the decoding order shows.
    static double parsingData(int a, int b, int c) { return a * 65536.0 + b * 256.0 + c; }

    static double* filter(double* window) {
        if (!filterResults.empty()) {
            filterOut = filterResults.front();
            filterResults.pop_front();
        } else {
            for (int k = 0; k < SampleStream::packetSize; ++k) filterOut[k] = window[240 + k];
        }
        return filterOut.data();
    }

    static double* fft(double* block) {
        if (!fftResults.empty()) {
            fftOut = fftResults.front();
            fftResults.pop_front();
        } else {
            for (int k = 0; k < SampleStream::FFTSize; ++k) fftOut[k] = block[2 * k];
        }
        return fftOut.data();
    }

    static double* bandAbs(double* spectrum) {
        Spectrum seen;
        for (int k = 0; k < SampleStream::FFTSize; ++k) seen[k] = spectrum[k];
        bandAbsInputs.push_back(seen);
        for (int k = 0; k < SampleStream::BandSize; ++k) bandsOut[k] = spectrum[k];
        return bandsOut.data();
    }

    static SignalFunctions functions() { return {&parsingData, &filter, &fft, &bandAbs}; }
};

// A 62-byte packet with id `id` whose samples decode (with FakeSignal) to base + k on channel 1
// and base + 100 + k on channel 2.
inline std::vector<uint8_t> packet(int id, int base = 0) {
    std::vector<uint8_t> bytes(SampleStream::dataSize, 0);
    bytes[0] = static_cast<uint8_t>(id);
    for (int k = 0; k < SampleStream::packetSize; ++k) {
        bytes[static_cast<std::size_t>(3 + 3 * k)] = static_cast<uint8_t>(base + k);
        bytes[static_cast<std::size_t>(34 + 3 * k)] = static_cast<uint8_t>(base + 100 + k);
    }
    bytes[31] = 0xEE;  // never read
    return bytes;
}

}  // namespace kzc::headset::testing
