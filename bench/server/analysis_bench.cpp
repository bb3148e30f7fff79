// One uploaded record from its enciphered text to the result text, as the upload does it,
// against a floor of the same work measured in the same iterations.
#include <fftw3.h>
#include <openssl/evp.h>

#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <string>
#include <vector>

#include "../../tests/server/test_record.h"
#include "platform/crypto/aes_crypto.h"
#include "platform/json/json.h"
#include "records/record_format.h"
#include "server/analysis.h"
#include "server/analysis_json.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string& uploaded() {
    static const std::string file = kzc::server_test::recordFile();
    return file;
}

void BM_DecipherAndParse(benchmark::State& state) {
    for (auto _ : state) {
        auto plain = kzc::crypto::AESCrypto::AESDecrypt128(uploaded());
        auto record = kzc::records::parseRecord(plain.value());
        benchmark::DoNotOptimize(record);
    }
    state.SetLabel("floor");
}
BENCHMARK(BM_DecipherAndParse)->Unit(benchmark::kMillisecond);

// The floor of the same work, built the way the service could do it at least: OpenSSL's Base64
// and AES into a reused buffer, from_chars over the 160,000 samples into reused vectors, and the
// 280 windowed spectra of the background seconds by FFTW into reused arrays.
struct UploadFloor {
    std::string plain;
    std::vector<double> ch1 = std::vector<double>(kzc::records::kSamplesPerChannel);
    std::vector<double> ch2 = std::vector<double>(kzc::records::kSamplesPerChannel);
    double* in = fftw_alloc_real(kzc::records::kSamplesPerSecond);
    fftw_complex* out = fftw_alloc_complex(kzc::records::kSamplesPerSecond / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(kzc::records::kSamplesPerSecond, in, out, FFTW_ESTIMATE);
    UploadFloor() = default;
    UploadFloor(const UploadFloor&) = delete;
    UploadFloor& operator=(const UploadFloor&) = delete;
    ~UploadFloor() {
        fftw_destroy_plan(plan);
        fftw_free(in);
        fftw_free(out);
    }

    double run(const std::string& text) {
        plain.resize(text.size() / 4 * 3);
        auto* data = reinterpret_cast<unsigned char*>(plain.data());
        int n = EVP_DecodeBlock(data, reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
        n -= text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
        const std::string key = kzc::crypto::AESCrypto::KEY();
        const auto* k = reinterpret_cast<const unsigned char*>(key.data());
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, k, k);
        int written = 0, tail = 0;
        EVP_DecryptUpdate(ctx, data, &written, data, n);
        EVP_DecryptFinal_ex(ctx, data + written, &tail);
        EVP_CIPHER_CTX_free(ctx);
        plain.resize(static_cast<std::size_t>(written + tail));
        // Every sample line: from_chars from one "," to the next.
        std::size_t filled[2] = {0, 0};
        std::size_t start = 0;
        int channel = -1;
        while (start < plain.size()) {
            std::size_t end = plain.find('\n', start);
            if (end == std::string::npos) end = plain.size();
            const std::string_view line(plain.data() + start, end - start);
            if (line.starts_with("A,") || line.starts_with("B,")) {
                channel = line[0] == 'A' ? 0 : 1;
            } else if (channel >= 0) {
                auto& dst = channel == 0 ? ch1 : ch2;
                const char* p = line.data();
                const char* const stop = p + line.size();
                while (p < stop && filled[channel] < dst.size()) {
                    p = std::from_chars(p, stop, dst[filled[channel]++]).ptr + 1;
                }
                channel = -1;
            }
            start = end + 1;
        }
        double sum = 0;
        for (const auto* samples : {&ch1, &ch2}) {
            for (int s = 0; s < kzc::server::kBackgroundSeconds; ++s) {
                const double* second =
                    samples->data() + static_cast<std::ptrdiff_t>(s) * kzc::records::kSamplesPerSecond;
                for (int i = 0; i < kzc::records::kSamplesPerSecond; ++i) in[i] = second[i];
                fftw_execute(plan);
                sum += out[1][0];
            }
        }
        return sum;
    }
};

// The upload's work as the service does it: decipher, the layout check that reads the record,
// the analysis, the result text and its enciphering; against the floor above, alternately in the
// same iterations.
void BM_AnalyzeUploadedRecord(benchmark::State& state) {
    UploadFloor floor;
    double ours = 0, floorMs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto plain = kzc::crypto::AESCrypto::AESDecrypt128(uploaded());
        kzc::records::ParsedRecord record;
        auto faults = kzc::records::verifyRecordLayout(plain.value(), &record);
        auto analysis = kzc::server::analyzeRecord(record);
        auto text = kzc::json::toCompact(
            kzc::server::analysisJson("0123456789abcdef0123456789abcdef", 0, {}, analysis));
        auto kzf = kzc::crypto::AESCrypto::AESEncrypt128(text);
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(floor.run(uploaded()));
        const auto t2 = Clock::now();
        if (!faults.empty()) state.SkipWithError("the record was refused");
        benchmark::DoNotOptimize(kzf);
        ours += std::chrono::duration<double, std::milli>(t1 - t0).count();
        floorMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / runs;
    state.counters["floor_ms"] = floorMs / runs;
    state.counters["ratio"] = ours / floorMs;
    state.SetLabel("target ratio <= 1.5");
}
BENCHMARK(BM_AnalyzeUploadedRecord)->Unit(benchmark::kMillisecond);

void BM_AnalysisOnly(benchmark::State& state) {
    auto record = kzc::records::parseRecord(kzc::crypto::AESCrypto::AESDecrypt128(uploaded()).value());
    for (auto _ : state) benchmark::DoNotOptimize(kzc::server::analyzeRecord(record.value()));
}
BENCHMARK(BM_AnalysisOnly)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
