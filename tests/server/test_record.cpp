#include "test_record.h"

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "platform/crypto/aes_crypto.h"
#include "records/record_format.h"

namespace kzc::server_test {

std::string recordText(const RecordOptions& o) {
    using namespace kzc::records;
    std::mt19937 random(o.seed);
    // Noise as a band-passed headband signal has it: a 10-sample moving average of white noise
    // (about 0.7 µV RMS, its power below 25 Hz). Unsmoothed white noise would read as muscle.
    std::normal_distribution<double> white(0.0, 2.2);
    std::array<std::array<double, 10>, 2> last{};
    std::array<double, 2> sums{};
    auto noiseOf = [&](int channel, int i) {
        auto& ring = last[static_cast<std::size_t>(channel)];
        double& sum = sums[static_cast<std::size_t>(channel)];
        const double w = white(random);
        double& slot = ring[static_cast<std::size_t>(i % 10)];
        sum += w - slot;
        slot = w;
        return sum / 10.0;
    };
    std::vector<double> ch1(kSamplesPerChannel), ch2(kSamplesPerChannel), score(kScoreEntries, 0.0);
    for (int i = 0; i < kSamplesPerChannel; ++i) {
        const int second = i / kSamplesPerSecond;
        const bool closed = second >= 40 && second < 100;
        const double amplitude = closed ? o.alphaEyesClosed : o.alphaEyesOpen;
        const double t = i / 250.0;
        ch1[static_cast<std::size_t>(i)] = amplitude * std::sin(2 * M_PI * 10 * t) + noiseOf(0, i);
        ch2[static_cast<std::size_t>(i)] = 0.5 * amplitude * std::sin(2 * M_PI * 10 * t + 1) + noiseOf(1, i);
        if (second < o.blinksUntil && second % 2 == 0) {
            const int at = i % 250 - 100;  // 0.4-0.7 s into the second
            if (at >= 0 && at < 75) {
                const double bump = 100 * (1 - std::cos(2 * M_PI * at / 75.0));
                ch1[static_cast<std::size_t>(i)] += bump;
                ch2[static_cast<std::size_t>(i)] += 0.9 * bump;
            }
        }
        if (second >= o.flatFrom && second < o.flatTo)
            ch2[static_cast<std::size_t>(i)] = 0.05 * noiseOf(1, i);
    }
    std::unique_ptr<bool[]> alpha(new bool[kStepsPerPhase]()), smr(new bool[kStepsPerPhase]()),
        betalow(new bool[kStepsPerPhase]());
    for (int j = 0; j < o.alphaSuccesses && j < kStepsPerPhase; ++j)
        alpha[static_cast<std::size_t>(j)] = true;
    smr[4] = true;
    for (int i = 0; i < kScoreEntries; ++i) score[static_cast<std::size_t>(i)] = 2.5;
    SubjectFields fields{"202501010905",
                         "李老师",
                         "王经理",
                         "第一检测中心",
                         o.examinee,
                         "20120304",
                         "0",
                         "150",
                         "40",
                         "AB",
                         "0",
                         "1.0, 0.8",
                         "0",
                         "0",
                         "14,3",
                         "N/A",
                         "0",
                         "N/A",
                         ""};
    MeasurementData data{ch1,
                         ch2,
                         {alpha.get(), kStepsPerPhase},
                         {smr.get(), kStepsPerPhase},
                         {betalow.get(), kStepsPerPhase},
                         score};
    auto text = buildRecordText("1.0.3", fields, data);
    return text.ok() ? text.value() : std::string();
}

std::string recordFile(const RecordOptions& options) {
    return kzc::crypto::AESCrypto::AESEncrypt128(recordText(options));
}

}  // namespace kzc::server_test
