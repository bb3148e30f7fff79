// Writing a full record (text, cipher, Base64, file) against a floor made of the bare steps in
// the same run: to_chars of 160,000 values into one buffer, one EVP call, EVP Base64, one write
// and one fsync (a record that is kept has to reach the disk at least once).
// The ratio write/floor is the figure to watch (target at most 1.5).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/crypto/aes_crypto.h"
#include "records/record_format.h"

#include "../support/ratio_reporter.h"

namespace {
namespace fs = std::filesystem;
using namespace kzc::records;

// One fixed set of measurement data is built once and feeds three benchmarks. writeRecord takes it
// through the record library to a file, floorSteps does the bare equivalents by hand, and
// parseRecordText times the way back from text, outside the ratio. The two writers use separate
// files in one folder, which main deletes after the runs.
struct Data {
    std::vector<double> ch1, ch2, score;
    // A plain bool array, since vector<bool> packs its bits and cannot hand out a bool pointer for
    // view(). The trailing parentheses set every entry to false.
    std::unique_ptr<bool[]> verdicts{new bool[3 * kStepsPerPhase]()};
    // The values are matched to the fields by position, so a change in the order of SubjectFields
    // has to be repeated here.
    SubjectFields fields{"202501010905",
                         "李老师",
                         "王经理",
                         "中心",
                         "北京一中|3|2|7|张伟",
                         "20100115",
                         "0",
                         "150",
                         "40",
                         "AB",
                         "0",
                         "1.0, 0.8",
                         "4",
                         "3",
                         "14,3,17",
                         "N/A",
                         "0,99",
                         "N/A",
                         ""};
    Data() : ch1(kSamplesPerChannel), ch2(kSamplesPerChannel), score(kScoreEntries, 1.5) {
        for (int i = 0; i < kSamplesPerChannel; ++i) {
            ch1[static_cast<std::size_t>(i)] = 40.0 * std::sin(i * 0.0628) + 3.1 * std::sin(i * 0.71);
            ch2[static_cast<std::size_t>(i)] = -25.0 * std::cos(i * 0.031) + 2.7 * std::cos(i * 1.3);
        }
        // Sets entries 0, 3, 6 and so on, running through all three phases as one array.
        for (int j = 0; j < 3 * kStepsPerPhase; j += 3) verdicts[static_cast<std::size_t>(j)] = true;
    }
    // Cuts the single verdict array into three consecutive phases: with 60 steps per phase they
    // would start at 0, 60 and 120. The pieces are given as pointers into this object, so it
    // should outlive the view.
    MeasurementData view() const {
        return {ch1,
                ch2,
                {verdicts.get(), kStepsPerPhase},
                {verdicts.get() + kStepsPerPhase, kStepsPerPhase},
                {verdicts.get() + 2 * kStepsPerPhase, kStepsPerPhase},
                score};
    }
};

const Data& data() {
    static const Data d;
    return d;
}

fs::path benchFolder() {
    // The lambda runs on the first call only; later calls, including the clean-up in main, get the
    // same path.
    static const fs::path folder = [] {
        fs::path p = fs::temp_directory_path() / ("kzc_record_bench_" + std::to_string(::getpid()));
        fs::create_directories(p);
        return p;
    }();
    return folder;
}

void writeRecord(benchmark::State& state) {
    const Data& d = data();
    const fs::path path = benchFolder() / "record.kzi";
    for (auto _ : state) {
        auto text = buildRecordText("1.0.3", d.fields, d.view());
        const std::string cipher = kzc::crypto::AESCrypto::AESEncrypt128(*text);
        auto written = writeFileAtomically(path, cipher);
        if (!written) state.SkipWithError(written.error().c_str());
        benchmark::DoNotOptimize(cipher.data());
    }
    // A fixed 3,000,000 bytes per iteration, not the measured file size. floorSteps uses the same
    // figure, so the two throughputs compare just as the times do.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 3'000'000);
}

void floorSteps(benchmark::State& state) {
    const Data& d = data();
    const fs::path path = benchFolder() / "floor.bin";
    const std::string key(kzc::crypto::AESCrypto::KEY());
    std::string text, cipher, base64;
    for (auto _ : state) {
        text.clear();
        // Room for 24 characters per value, 160,000 × 24 = 3,840,000 in all. The longest value
        // needs 18: a sign, two digits, the point, 13 decimals and the comma. That is why the loop
        // can append without checking for space; larger amplitudes or more decimals would need a
        // new sum.
        text.resize(static_cast<std::size_t>(2 * kSamplesPerChannel) * 24);
        char* p = text.data();
        for (const auto* channel : {&d.ch1, &d.ch2}) {
            for (double v : *channel) {
                p = std::to_chars(p, text.data() + text.size(), v, std::chars_format::fixed, 13).ptr;
                *p++ = ',';
            }
        }
        // Cuts off the unused end, so only written characters are enciphered.
        text.resize(static_cast<std::size_t>(p - text.data()));

        // Padding adds between 1 and 16 bytes, so 16 extra are enough for any length.
        cipher.resize(text.size() + 16);
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int n = 0, tail = 0;
        const auto* k = reinterpret_cast<const unsigned char*>(key.data());
        EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, k, k);
        auto* out = reinterpret_cast<unsigned char*>(cipher.data());
        // Update puts out whole blocks only and Final adds the padded last one behind them. For
        // 100 bytes of text n is 96 and tail 16, so the cipher is cut to 112.
        EVP_EncryptUpdate(ctx, out, &n, reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
        EVP_EncryptFinal_ex(ctx, out + n, &tail);
        EVP_CIPHER_CTX_free(ctx);
        cipher.resize(static_cast<std::size_t>(n + tail));

        // Four characters for every three bytes, rounded up, plus one for the terminating zero
        // that EVP_EncodeBlock writes. 112 bytes give 4 × 38 = 152, and 153 are reserved.
        base64.resize(4 * ((cipher.size() + 2) / 3) + 1);
        const int b = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                                      reinterpret_cast<const unsigned char*>(cipher.data()),
                                      static_cast<int>(cipher.size()));
        // The returned length leaves out the terminating zero, so this drops it from the file.
        base64.resize(static_cast<std::size_t>(b));

        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The chain stops at the first failure, and a short write counts as one, so fsync runs
        // only on a complete file.
        const bool ok = fd >= 0 &&
                        ::write(fd, base64.data(), base64.size()) == static_cast<ssize_t>(base64.size()) &&
                        ::fsync(fd) == 0;
        if (fd >= 0) ::close(fd);
        if (!ok) state.SkipWithError("floor write failed");
        benchmark::DoNotOptimize(base64.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 3'000'000);
}

void parseRecordText(benchmark::State& state) {
    const Data& d = data();
    // The text is made once before the loop, so only parsing and freeing the result are timed.
    const std::string text = *buildRecordText("1.0.3", d.fields, d.view());
    for (auto _ : state) {
        auto parsed = parseRecord(text);
        benchmark::DoNotOptimize(parsed);
    }
}

BENCHMARK(floorSteps)->Unit(benchmark::kMillisecond);
BENCHMARK(writeRecord)->Unit(benchmark::kMillisecond);
BENCHMARK(parseRecordText)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    kzc::bench::runWithRatios(argc, argv,
                              {{"writeRecord", "floorSteps", "record write / floor (target <= 1.50)"}});
    // With an error code the removal does not throw, so leftover files cannot turn a finished run
    // into a failure.
    std::error_code ec;
    fs::remove_all(benchFolder(), ec);
    return 0;
}
