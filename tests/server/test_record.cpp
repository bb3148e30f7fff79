#include "test_record.h"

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
    std::normal_distribution<double> noise(0.0, 2.0);
    std::vector<double> ch1(kSamplesPerChannel), ch2(kSamplesPerChannel), score(kScoreEntries, 0.0);
    for (int i = 0; i < kSamplesPerChannel; ++i) {
        const int second = i / kSamplesPerSecond;
        const bool closed = second >= 40 && second < 100;
        const double amplitude = closed ? o.alphaEyesClosed : o.alphaEyesOpen;
        const double t = i / 250.0;
        ch1[static_cast<std::size_t>(i)] = amplitude * std::sin(2 * M_PI * 10 * t) + noise(random);
        ch2[static_cast<std::size_t>(i)] = 0.5 * amplitude * std::sin(2 * M_PI * 10 * t + 1) + noise(random);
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
