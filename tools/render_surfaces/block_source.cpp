/*
 * Produces 140 rows of 31 amplitude bins for each of two channels, either from a stored record or
 * from a seeded synthetic signal. Both routes cut the signal into 250-sample blocks and pass them
 * to spectrumOf, which uses the spectrum library if it loads and a direct transform otherwise. Row
 * s starts at s * kBins in the output vectors, which must be sized before the loops write through
 * raw pointers.
 */
#include "block_source.h"

#include <cmath>
#include <numbers>

#include "platform/crypto/aes_crypto.h"
#include "platform/native/vesperdsp_library.h"
#include "records/record_format.h"

namespace kzc::render {

namespace {

// A plain discrete Fourier sum over one block. The block lasts one second, so bin k is k Hz.
void localSpectrum(const double* samples, double* bins) {
    for (int k = 0; k < kBins; ++k) {
        double re = 0, im = 0;
        for (int n = 0; n < kBlock; ++n) {
            const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * n / kBlock);
            const double a = 2 * std::numbers::pi * k * n / kBlock;
            re += samples[n] * w * std::cos(a);
            im -= samples[n] * w * std::sin(a);
        }
        // The window halves the sum and a sine splits between positive and negative frequency,
        // hence 4/N: a sine of amplitude 10 sums to 625, and 625 * 4/250 = 10. Bin 0 has no mirror
        // half, so it is scaled by half as much.
        bins[k] = 4.0 / kBlock * std::sqrt(re * re + im * im) * (k == 0 ? 0.5 : 1.0);
    }
}

// A small deterministic generator (splitmix64), so a seed always gives the same picture.
struct Random {
    std::uint64_t s;
    // The top 53 bits divided by 2^53 give a value from 0 up to but not including 1. The state
    // advances on each call, so results depend on call order.
    double next() {
        std::uint64_t z = (s += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return static_cast<double>((z ^ (z >> 31)) >> 11) / 9007199254740992.0;
    }
};

}  // namespace

// usedNative is set to true but never cleared, so the caller must start it at false.
void spectrumOf(const double* samples, double* bins31, bool& usedNative) {
    auto lib = native::Vesperdsp::get();
    if (lib.ok()) {
        // The library gets its own copy, which keeps the caller's samples out of its reach.
        double block[kBlock];
        for (int n = 0; n < kBlock; ++n) block[n] = samples[n];
        const double* spectrum = lib.value()->fft(block);
        for (int k = 0; k < kBins; ++k) bins31[k] = spectrum[k];
        usedNative = true;
        return;
    }
    localSpectrum(samples, bins31);
}

Result<Spectra> spectraFromRecord(const std::string& path, const std::string& key) {
    auto bytes = records::readWholeFile(path, records::kRecordFileLimit);
    if (!bytes.ok()) return fail(bytes.error());
    auto text = crypto::AESCrypto::decryptWithKey(bytes.value(), key);
    if (!text.ok()) return fail(path + " does not decipher: " + text.error());
    auto record = records::parseRecord(text.value());
    if (!record.ok()) return fail(path + " is not a record: " + record.error());
    const auto& r = record.value();
    // The loops below index without bounds checks, so both channels need 140 * 250 = 35,000
    // samples. Anything beyond that is ignored.
    if (r.ch1.size() < static_cast<std::size_t>(kSeconds * kBlock) || r.ch2.size() < r.ch1.size()) {
        return fail(path + " holds fewer than 140 seconds");
    }
    Spectra out;
    out.ch1.resize(kSeconds * kBins);
    out.ch2.resize(kSeconds * kBins);
    for (int s = 0; s < kSeconds; ++s) {
        spectrumOf(r.ch1.data() + s * kBlock, out.ch1.data() + s * kBins, out.nativeSpectrum);
        spectrumOf(r.ch2.data() + s * kBlock, out.ch2.data() + s * kBins, out.nativeSpectrum);
    }
    return out;
}

// The draws come in a fixed order: phases, then one alpha factor per second and channel, then one
// noise value per sample. Adding or moving a draw changes the picture of each seed.
Spectra simulatedSpectra(std::uint64_t seed) {
    Random random{seed};
    // Background rhythm: 1/f amplitudes with fixed random phases per channel, drifting slowly.
    double phase[2][41];
    for (auto& channel : phase) {
        for (double& p : channel) p = 2 * std::numbers::pi * random.next();
    }
    Spectra out;
    out.ch1.resize(kSeconds * kBins);
    out.ch2.resize(kSeconds * kBins);
    double block[kBlock];
    for (int s = 0; s < kSeconds; ++s) {
        const bool eyesClosed = s >= 40 && s < 100;  // the background phase's eyes-closed stretch
        for (int c = 0; c < 2; ++c) {
            // For channel 1 this gives 18.7 to 25.3 with eyes closed and 5.1 to 6.9 otherwise;
            // channel 2 gets 80% of that.
            const double alpha =
                (eyesClosed ? 22.0 : 6.0) * (c == 0 ? 1.0 : 0.8) * (0.85 + 0.3 * random.next());
            // Stays between 9.0 and 10.2 Hz and is constant within a second.
            const double alphaHz = 9.6 + 0.6 * std::sin(s * 0.21 + c);
            for (int n = 0; n < kBlock; ++n) {
                const double t = s + n / 250.0;
                double v = 0;
                for (int f = 1; f <= 40; ++f) {
                    const double amp =
                        14.0 / std::pow(f, 0.9) * (0.8 + 0.4 * std::sin(0.05 * t * f + phase[c][f]));
                    v += amp * std::sin(2 * std::numbers::pi * f * t + phase[c][f] + 0.3 * s);
                }
                v += alpha * std::sin(2 * std::numbers::pi * alphaHz * t);
                v += 3.0 * (random.next() - 0.5);
                block[n] = v;
            }
            spectrumOf(block, (c == 0 ? out.ch1 : out.ch2).data() + s * kBins, out.nativeSpectrum);
        }
    }
    return out;
}

}  // namespace kzc::render
