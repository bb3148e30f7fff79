// Deciphering one uploaded record (Base64 text to plain bytes) against the floor OpenSSL sets
// for the same work: EVP_DecodeBlock into a buffer sized once, then EVP_DecryptUpdate in place.
// Both are timed in the same run, alternately, and the ratio is reported. The whole intake of
// an upload (decipher, layout check and parse in one pass) is set against the same floor and
// against checking and parsing in two passes.
#include <openssl/evp.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "../../tests/server/test_record.h"
#include "../support/smoke.h"
#include "platform/crypto/aes_crypto.h"
#include "records/record_format.h"

namespace {

using Clock = std::chrono::steady_clock;

// The record is built on the first call and kept. Both benchmarks below call this before their
// loops, so building it is not part of any timed span.
const std::string& uploaded() {
    static const std::string file = kzc::server_test::recordFile();
    return file;
}

// Leaves the plain bytes at the front of `buffer` and returns how many there are; the buffer
// itself stays longer. Passing the same buffer each time lets later calls reuse its storage.
std::size_t openSslDecipher(const std::string& text, std::string& buffer) {
    // Four Base64 characters carry three bytes, so 44 characters need 33.
    buffer.resize(text.size() / 4 * 3);
    auto* data = reinterpret_cast<unsigned char*>(buffer.data());
    int n = EVP_DecodeBlock(data, reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    // EVP_DecodeBlock counts the bytes that '=' padding stands for, so they are taken off here. 44
    // characters ending in a single '=' decode to 33, which becomes 32, a whole number of 16-byte
    // AES blocks; with 33 the final step would fail.
    n -= text.size() >= 2 && text[text.size() - 1] == '=' ? (text[text.size() - 2] == '=' ? 2 : 1) : 0;
    const std::string key = kzc::crypto::AESCrypto::KEY();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const auto* k = reinterpret_cast<const unsigned char*>(key.data());
    EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, k, k);
    int written = 0, tail = 0;
    // Input and output are the same pointer, which OpenSSL allows. The last block is held back
    // until the final call, which strips its padding: from 32 bytes, 16 are written here and at
    // most 15 there.
    EVP_DecryptUpdate(ctx, data, &written, data, n);
    EVP_DecryptFinal_ex(ctx, data + written, &tail);
    EVP_CIPHER_CTX_free(ctx);
    return static_cast<std::size_t>(written + tail);
}

void BM_RecordDecipherAgainstOpenSsl(benchmark::State& state) {
    const std::string& text = uploaded();
    std::string buffer;
    double ours = 0, floor = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        auto plain = kzc::crypto::AESCrypto::AESDecrypt128(text);
        auto t1 = Clock::now();
        const std::size_t n = openSslDecipher(text, buffer);
        auto t2 = Clock::now();
        // Checked after t2, so it costs neither side time. Only the lengths are compared, not the
        // bytes.
        if (!plain || plain->size() != n) state.SkipWithError("the two decipherings differ");
        benchmark::DoNotOptimize(plain);
        ours += std::chrono::duration<double, std::milli>(t1 - t0).count();
        floor += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / runs;
    state.counters["openssl_ms"] = floor / runs;
    // A ratio of the totals, so long iterations weigh more: 30 ms against 20 ms gives 1.5.
    state.counters["ratio"] = ours / floor;
}
BENCHMARK(BM_RecordDecipherAgainstOpenSsl)->Unit(benchmark::kMillisecond)->MinTime(kzc::bench::minTime(1.0));

void BM_RecordIntakeOnePass(benchmark::State& state) {
    const std::string& text = uploaded();
    std::string buffer;
    kzc::records::ParsedRecord record;
    double onePass = 0, twoPass = 0, floor = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        auto plain = kzc::crypto::AESCrypto::AESDecrypt128(text);
        // An empty fault list means the layout holds; the same call fills `record`.
        const bool sound = plain && kzc::records::verifyRecordLayout(*plain, &record).empty();
        auto t1 = Clock::now();
        auto again = kzc::crypto::AESCrypto::AESDecrypt128(text);
        // Without a record to fill, this call only checks, so parseRecord has to read the text
        // again.
        const bool soundAgain = again && kzc::records::verifyRecordLayout(*again).empty();
        auto parsed = kzc::records::parseRecord(*again);
        auto t2 = Clock::now();
        openSslDecipher(text, buffer);
        auto t3 = Clock::now();
        // Of the two parsed records, only ch1 is compared.
        if (!sound || !soundAgain || !parsed || parsed->ch1 != record.ch1)
            state.SkipWithError("the two readings differ");
        benchmark::DoNotOptimize(record);
        onePass += std::chrono::duration<double, std::milli>(t1 - t0).count();
        twoPass += std::chrono::duration<double, std::milli>(t2 - t1).count();
        floor += std::chrono::duration<double, std::milli>(t3 - t2).count();
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["one_pass_ms"] = onePass / runs;
    state.counters["two_pass_ms"] = twoPass / runs;
    state.counters["openssl_decipher_ms"] = floor / runs;
    // Below 1 the single pass is faster: 12 ms against 16 ms gives 0.75.
    state.counters["one_vs_two"] = onePass / twoPass;
}
BENCHMARK(BM_RecordIntakeOnePass)->Unit(benchmark::kMillisecond)->MinTime(kzc::bench::minTime(1.0));

}  // namespace
