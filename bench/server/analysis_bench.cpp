// One uploaded record from its enciphered text to the result text, as the upload does it,
// against a floor of the same work measured in the same iterations.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "../../tests/server/test_record.h"
#include "platform/crypto/aes_crypto.h"
#include "platform/json/json.h"
#include "records/record_format.h"
#include "server/analysis/analysis.h"
#include "server/analysis/analysis_json.h"
#include "upload_floor.h"

namespace {

using Clock = std::chrono::steady_clock;

// The text is built once and kept for the program's life, so all three benchmarks read the same
// record.
const std::string& uploaded() {
    static const std::string file = kzc::server_test::recordFile();
    return file;
}

void BM_DecipherAndParse(benchmark::State& state) {
    for (auto _ : state) {
        auto plain = kzc::crypto::AESCrypto::AESDecrypt128(uploaded());
        auto record = kzc::records::parseRecord(plain.value());
        // Marks the result as used; otherwise the compiler could drop the work that is being
        // timed.
        benchmark::DoNotOptimize(record);
    }
    state.SetLabel("floor");
}
BENCHMARK(BM_DecipherAndParse)->Unit(benchmark::kMillisecond);

// The upload's work as the service does it: decipher, the layout check that reads the record,
// the analysis, the result text and its enciphering; against the floor above, alternately in the
// same iterations.
void BM_AnalyzeUploadedRecord(benchmark::State& state) {
    kzc::server_bench::UploadFloor floor;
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
    // Deciphering and parsing happen once before the loop, so the iterations time analyzeRecord
    // alone, each on the same parsed record.
    auto record = kzc::records::parseRecord(kzc::crypto::AESCrypto::AESDecrypt128(uploaded()).value());
    for (auto _ : state) benchmark::DoNotOptimize(kzc::server::analyzeRecord(record.value()));
}
BENCHMARK(BM_AnalysisOnly)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
