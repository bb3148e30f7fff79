// The per-packet cost of the sample stream with the real filter, alone and against a minimal
// complete stream doing the same work (decoding, both filter windows, queues, spectra and bands)
// in the same run; the library's spectrum against a reference doing the same work (Hann window,
// FFTW's measured r2c plan of 250 points, scaled magnitudes) measured in the same run; and the
// first `fft` call of a freshly loaded library (planning included) against its later calls in
// the same process.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fftw3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "../support/smoke.h"
#include "headset/sample_stream.h"
#include "platform/base/debug_log.h"
#include "platform/native/native_library.h"
#include "platform/native/vesperdsp_library.h"
#include "quality/second_rating.h"

namespace {

std::vector<std::vector<uint8_t>> recordedSecond() {
    std::mt19937_64 random(1);
    std::uniform_int_distribution<int> low(0, 255);
    std::vector<std::vector<uint8_t>> packets;
    for (int id = 0; id < 25; ++id) {
        std::vector<uint8_t> bytes(62);
        bytes[0] = static_cast<uint8_t>(id);
        for (std::size_t i = 1; i < 62; i += 3) {
            // Small values around zero, as EEG in counts: the top byte is a sign extension.
            const bool negative = (low(random) & 1) != 0;
            bytes[i] = negative ? 0xFF : 0x00;
            bytes[i + 1] = static_cast<uint8_t>(low(random) & 0x3F);
            bytes[i + 2] = static_cast<uint8_t>(low(random));
        }
        packets.push_back(bytes);
    }
    return packets;
}

// ns per packet: decode, window shift, two filter calls, cleaning, queueing; every 25th packet
// also two spectra and two band sets, and the getters drain one block as the measurement would
// (all timed: that is the stream's whole cost per packet).
void BM_PacketHandler(benchmark::State& state) {
    kzc::Debug::setStderr(false);
    kzc::headset::SampleStream stream;
    stream.DataCut = false;
    const auto packets = recordedSecond();
    std::size_t i = 0;
    for (auto _ : state) {
        stream.OnDataReceived("", "", packets[i]);
        if (++i == packets.size()) {
            i = 0;
            benchmark::DoNotOptimize(stream.getCh1RawData(250).data());
            benchmark::DoNotOptimize(stream.getCh2RawData(250).data());
            benchmark::DoNotOptimize(stream.getCh1FFTData(125).data());
            benchmark::DoNotOptimize(stream.getCh2FFTData(125).data());
            benchmark::DoNotOptimize(stream.getCh1BandData(14).data());
            benchmark::DoNotOptimize(stream.getCh2BandData(14).data());
        }
    }
    if (stream.lossCheckCount != 0) state.SkipWithError("packets were lost");
}
BENCHMARK(BM_PacketHandler);

// The stream's work per packet by the plainest means, as the reference of the handler: the 20
// decode calls and the 2 filter calls through the same library, the windows kept in mirrored
// rings (each sample written twice, so the window is always contiguous: no shifts), the values
// appended to plain vectors, and every 25th packet the 2 seconds' quality ratings, the 2 spectra
// and the 2 band sets; no gate, lock, loss check or cleaning. A second's values are read and cleared as the
// measurement takes them.
class MinimalStream {
  public:
    explicit MinimalStream(const kzc::headset::SignalFunctions& f) : f_(f) {
        for (auto* v : {&raw1_, &raw2_, &block1_, &block2_}) v->reserve(250);
        for (auto* v : {&fft1_, &fft2_}) v->reserve(125);
        for (auto* v : {&band1_, &band2_}) v->reserve(14);
    }
    void onPacket(const std::vector<uint8_t>& bytes) {
        for (std::size_t k = 0; k < 10; ++k) {
            put(ring1_, f_.parsingData(bytes[1 + 3 * k], bytes[2 + 3 * k], bytes[3 + 3 * k]));
            put(ring2_, f_.parsingData(bytes[32 + 3 * k], bytes[33 + 3 * k], bytes[34 + 3 * k]));
            pos_ = pos_ + 1 == 250 ? 0 : pos_ + 1;
        }
        const double* f1 = f_.notch60TripleLowpass50High1(ring1_ + pos_);
        raw1_.insert(raw1_.end(), f1, f1 + 10);
        block1_.insert(block1_.end(), f1, f1 + 10);
        const double* f2 = f_.notch60TripleLowpass50High1(ring2_ + pos_);
        raw2_.insert(raw2_.end(), f2, f2 + 10);
        block2_.insert(block2_.end(), f2, f2 + 10);
        if (block1_.size() < 250) return;
        // The second's rating, as the live signal view makes it.
        benchmark::DoNotOptimize(kzc::quality::rateSecond(block1_).figures.rmsMicrovolts);
        benchmark::DoNotOptimize(kzc::quality::rateSecond(block2_).figures.rmsMicrovolts);
        const double* s1 = f_.fft(block1_.data());
        fft1_.insert(fft1_.end(), s1, s1 + 125);
        const double* s2 = f_.fft(block2_.data());
        fft2_.insert(fft2_.end(), s2, s2 + 125);
        const double* b1 = f_.bandAbs(fft1_.data());
        band1_.insert(band1_.end(), b1, b1 + 14);
        const double* b2 = f_.bandAbs(fft2_.data());
        band2_.insert(band2_.end(), b2, b2 + 14);
        block1_.clear();
        block2_.clear();
    }
    void takeSecond() {
        for (auto* v : {&raw1_, &raw2_, &fft1_, &fft2_, &band1_, &band2_}) {
            benchmark::DoNotOptimize(v->data());
            v->clear();
        }
    }

  private:
    void put(double* ring, double value) const {
        ring[pos_] = value;
        ring[pos_ + 250] = value;
    }
    kzc::headset::SignalFunctions f_;
    double ring1_[500] = {};
    double ring2_[500] = {};
    std::size_t pos_ = 0;
    std::vector<double> raw1_, raw2_, block1_, block2_, fft1_, fft2_, band1_, band2_;
};

// The handler and the minimal stream alternately, a second (25 packets) each, so that the ratio
// compares the same moments of the machine; ns per packet.
void BM_PacketHandlerOverMinimalStream(benchmark::State& state) {
    kzc::Debug::setStderr(false);
    auto functions = kzc::headset::SignalFunctions::fromLibrary();
    if (!functions.ok()) {
        state.SkipWithError(functions.error().c_str());
        return;
    }
    kzc::headset::SampleStream stream;
    stream.DataCut = false;
    MinimalStream minimal(*functions);
    const auto packets = recordedSecond();
    using Clock = std::chrono::steady_clock;
    double handlerNs = 0.0;
    double minimalNs = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (const auto& p : packets) stream.OnDataReceived("", "", p);
        benchmark::DoNotOptimize(stream.getCh1RawData(250).data());
        benchmark::DoNotOptimize(stream.getCh2RawData(250).data());
        benchmark::DoNotOptimize(stream.getCh1FFTData(125).data());
        benchmark::DoNotOptimize(stream.getCh2FFTData(125).data());
        benchmark::DoNotOptimize(stream.getCh1BandData(14).data());
        benchmark::DoNotOptimize(stream.getCh2BandData(14).data());
        const auto t1 = Clock::now();
        for (const auto& p : packets) minimal.onPacket(p);
        minimal.takeSecond();
        const auto t2 = Clock::now();
        handlerNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        minimalNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(packets.size());
    state.counters["handler_ns"] = handlerNs / n;
    state.counters["minimal_ns"] = minimalNs / n;
    state.counters["ratio"] = handlerNs / minimalNs;
    if (stream.lossCheckCount != 0) state.SkipWithError("packets were lost");
}
BENCHMARK(BM_PacketHandlerOverMinimalStream);

// One filter call through the loaded library (the handler makes two per packet).
void BM_FilterCall(benchmark::State& state) {
    auto dsp = kzc::native::Vesperdsp::get();
    if (!dsp.ok()) {
        state.SkipWithError(dsp.error().c_str());
        return;
    }
    std::vector<double> window(250);
    for (int n = 0; n < 250; ++n) window[static_cast<std::size_t>(n)] = std::sin(0.1 * n);
    for (auto _ : state) benchmark::DoNotOptimize((*dsp)->notch60TripleLowpass50High1(window.data())[0]);
}
BENCHMARK(BM_FilterCall);

std::vector<double> testBlock() {
    std::vector<double> x(250);
    for (int n = 0; n < 250; ++n)
        x[static_cast<std::size_t>(n)] = 20.0 * std::sin(0.25 * n) + std::cos(1.3 * n);
    return x;
}

#if defined(__x86_64__) && !defined(__clang__)
#define REFERENCE_SIMD_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define REFERENCE_SIMD_CLONES
#endif

}  // namespace

// Outside the unnamed namespace: GCC's cloned functions need external names.
namespace reference {

REFERENCE_SIMD_CLONES
void referenceWindow(const double* __restrict raw, const double* __restrict window, double* __restrict out) {
    for (int n = 0; n < 250; ++n) out[n] = raw[n] * window[n];
}

REFERENCE_SIMD_CLONES
void referenceMagnitudes(const fftw_complex* __restrict bins, double* __restrict out) {
    for (int k = 0; k < 125; ++k)
        out[k] = (4.0 / 250) * std::sqrt(bins[k][0] * bins[k][0] + bins[k][1] * bins[k][1]);
}

}  // namespace reference

namespace {

using reference::referenceMagnitudes;
using reference::referenceWindow;

// The reference spectrum: the same work as `fft` by the plainest fast means. A precomputed Hann
// window, FFTW's best (measured) r2c plan of 250 points, and the 125 scaled magnitudes.
struct ReferenceSpectrum {
    double* in = static_cast<double*>(fftw_malloc(sizeof(double) * 250));
    fftw_complex* out = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * 126));
    fftw_plan plan = fftw_plan_dft_r2c_1d(250, in, out, FFTW_MEASURE);
    std::vector<double> window = std::vector<double>(250);
    std::vector<double> raw = testBlock();
    double spectrum[125] = {};
    ReferenceSpectrum() {
        for (int n = 0; n < 250; ++n)
            window[static_cast<std::size_t>(n)] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / 250);
    }
    ~ReferenceSpectrum() {
        fftw_destroy_plan(plan);
        fftw_free(in);
        fftw_free(out);
    }
    ReferenceSpectrum(const ReferenceSpectrum&) = delete;
    ReferenceSpectrum& operator=(const ReferenceSpectrum&) = delete;
    void run() {
        for (std::size_t n = 0; n < 250; ++n) in[n] = raw[n] * window[n];
        fftw_execute(plan);
        for (int k = 0; k < 125; ++k)
            spectrum[k] = (4.0 / 250) * std::sqrt(out[k][0] * out[k][0] + out[k][1] * out[k][1]);
        spectrum[0] *= 0.5;
        benchmark::DoNotOptimize(spectrum[10]);
    }
};

void BM_FftReferenceHannR2cMagnitudes(benchmark::State& state) {
    ReferenceSpectrum reference;
    for (auto _ : state) reference.run();
}
BENCHMARK(BM_FftReferenceHannR2cMagnitudes);

void BM_FftLibrary(benchmark::State& state) {
    auto dsp = kzc::native::Vesperdsp::get();
    if (!dsp.ok()) {
        state.SkipWithError(dsp.error().c_str());
        return;
    }
    std::vector<double> x = testBlock();
    for (auto _ : state) benchmark::DoNotOptimize((*dsp)->fft(x.data())[10]);
}
BENCHMARK(BM_FftLibrary);

// Both alternately in batches, so the ratio compares the same moments of the machine.
void BM_FftRatioLibraryOverBare(benchmark::State& state) {
    auto dsp = kzc::native::Vesperdsp::get();
    if (!dsp.ok()) {
        state.SkipWithError(dsp.error().c_str());
        return;
    }
    ReferenceSpectrum reference;
    std::vector<double> x = testBlock();
    using Clock = std::chrono::steady_clock;
    constexpr int kBatch = 256;
    double libraryNs = 0.0;
    double bareNs = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i) reference.run();
        const auto t1 = Clock::now();
        for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize((*dsp)->fft(x.data())[10]);
        const auto t2 = Clock::now();
        bareNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        libraryNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double calls = static_cast<double>(state.iterations()) * kBatch;
    state.counters["reference_ns"] = bareNs / calls;
    state.counters["library_ns"] = libraryNs / calls;
    state.counters["ratio"] = libraryNs / bareNs;
}
BENCHMARK(BM_FftRatioLibraryOverBare);

// The first call of a library loaded afresh, in a child process with its own copy of the library
// and of FFTW (no plan, no wisdom), against the median of its next calls. Writes both in ns.
bool firstAndLaterCall(double& firstNs, double& laterNs) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        double result[2] = {-1, -1};
        void* lib = ::dlmopen(LM_ID_NEWLM, KZC_NATIVE_DIR "/libvesperdsp.so", RTLD_NOW | RTLD_LOCAL);
        using Fft = double* (*)(double*);
        auto fft = lib ? reinterpret_cast<Fft>(::dlsym(lib, "fft")) : nullptr;
        if (fft) {
            std::vector<double> x = testBlock();
            using Clock = std::chrono::steady_clock;
            auto t0 = Clock::now();
            benchmark::DoNotOptimize(fft(x.data())[10]);
            result[0] = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
            std::vector<double> later;
            for (int i = 0; i < 101; ++i) {
                t0 = Clock::now();
                benchmark::DoNotOptimize(fft(x.data())[10]);
                later.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
            }
            std::nth_element(later.begin(), later.begin() + 50, later.end());
            result[1] = later[50];
        }
        const bool written = ::write(fds[1], result, sizeof result) == sizeof result;
        ::_exit(written ? 0 : 1);
    }
    ::close(fds[1]);
    double result[2] = {-1, -1};
    const bool read = child > 0 && ::read(fds[0], result, sizeof result) == sizeof result;
    ::close(fds[0]);
    int status = 0;
    if (child > 0) ::waitpid(child, &status, 0);
    firstNs = result[0];
    laterNs = result[1];
    return read && firstNs >= 0;
}

void BM_FftFirstCallOfAFreshLibrary(benchmark::State& state) {
    double first = 0, later = 0, laterSum = 0;
    for (auto _ : state) {
        if (!firstAndLaterCall(first, later)) {
            state.SkipWithError("the library could not be loaded in a child process");
            return;
        }
        state.SetIterationTime(first * 1e-9);
        laterSum += later;
    }
    state.counters["later_call_ns"] = laterSum / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FftFirstCallOfAFreshLibrary)
    ->UseManualTime()
    ->Iterations(kzc::bench::iterations(20))
    ->Unit(benchmark::kMicrosecond);

}  // namespace

// Benchmarks live in their own folder; the libraries are in the programs' folder.
int main(int argc, char** argv) {
    kzc::native::NativeLibraries::setSearchFolder(KZC_NATIVE_DIR);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
