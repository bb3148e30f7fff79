// One uploaded record from its enciphered text to the result text, as the upload does it,
// against the floor of deciphering and parsing alone.
#include <benchmark/benchmark.h>

#include "../../tests/server/test_record.h"
#include "platform/crypto/aes_crypto.h"
#include "platform/json/json.h"
#include "records/record_format.h"
#include "server/analysis.h"
#include "server/analysis_json.h"

namespace {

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

void BM_AnalyzeUploadedRecord(benchmark::State& state) {
    for (auto _ : state) {
        auto plain = kzc::crypto::AESCrypto::AESDecrypt128(uploaded());
        // The layout check and the parse each go over the plain text here, and the faults found do
        // not stop the run.
        auto faults = kzc::records::verifyRecordLayout(plain.value());
        auto record = kzc::records::parseRecord(plain.value());
        auto analysis = kzc::server::analyzeRecord(record.value());
        auto text = kzc::json::toCompact(
            kzc::server::analysisJson("0123456789abcdef0123456789abcdef", 0, {}, analysis));
        // Enciphering the result text is inside the timed loop, so it counts towards the time as
        // well.
        auto kzf = kzc::crypto::AESCrypto::AESEncrypt128(text);
        benchmark::DoNotOptimize(faults);
        benchmark::DoNotOptimize(kzf);
    }
    state.SetLabel("target <= 100 ms");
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
