// The per-packet cost of the sample stream with the real filter, and the library's spectrum
// against a bare FFTW plan of the same size measured in the same run.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "headset/sample_stream.h"
#include "platform/engine/debug_log.h"
#include "platform/native/native_library.h"
#include "platform/native/vesperdsp_library.h"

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
    kzc::engine::Debug::setStderr(false);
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

struct BareFftw {
    double* in = static_cast<double*>(fftw_malloc(sizeof(double) * 250));
    fftw_complex* out = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * 126));
    fftw_plan plan = fftw_plan_dft_r2c_1d(250, in, out, FFTW_MEASURE);
    BareFftw() {
        const auto x = testBlock();
        std::copy(x.begin(), x.end(), in);
    }
    ~BareFftw() {
        fftw_destroy_plan(plan);
        fftw_free(in);
        fftw_free(out);
    }
};

void BM_FftBareFftwR2c(benchmark::State& state) {
    BareFftw bare;
    for (auto _ : state) {
        fftw_execute(bare.plan);
        benchmark::DoNotOptimize(bare.out[10][0]);
    }
}
BENCHMARK(BM_FftBareFftwR2c);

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
    BareFftw bare;
    std::vector<double> x = testBlock();
    using Clock = std::chrono::steady_clock;
    constexpr int kBatch = 256;
    double libraryNs = 0.0;
    double bareNs = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            fftw_execute(bare.plan);
            benchmark::DoNotOptimize(bare.out[10][0]);
        }
        const auto t1 = Clock::now();
        for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize((*dsp)->fft(x.data())[10]);
        const auto t2 = Clock::now();
        bareNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        libraryNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double calls = static_cast<double>(state.iterations()) * kBatch;
    state.counters["bare_ns"] = bareNs / calls;
    state.counters["library_ns"] = libraryNs / calls;
    state.counters["ratio"] = libraryNs / bareNs;
}
BENCHMARK(BM_FftRatioLibraryOverBare);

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
