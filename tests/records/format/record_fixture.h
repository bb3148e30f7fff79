// A complete, deterministic measurement and its record text for the format tests.
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "records/record_format.h"

namespace kzc::records::testing {

// Owns the buffers that a record is built from. Tests change fields or verdicts first and then
// call text(), which builds the record anew from the current state on each call.
struct SampleMeasurement {
    SubjectFields fields;
    std::vector<double> ch1, ch2, score;
    // Plain bool arrays, because vector<bool> packs its bits and cannot be viewed as a span of
    // bool. The constructor's trailing parentheses set every verdict to false.
    std::unique_ptr<bool[]> alpha, smr, betalow;

    SampleMeasurement()
        : ch1(kSamplesPerChannel),
          ch2(kSamplesPerChannel),
          score(kScoreEntries),
          alpha(new bool[kStepsPerPhase]()),
          smr(new bool[kStepsPerPhase]()),
          betalow(new bool[kStepsPerPhase]()) {
        // Filled by position, so the order must match the members of SubjectFields.
        fields = {"202501010905",
                  "李老师",
                  "王经理",
                  "第一检测中心",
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
                  "维生素",
                  ""};
        for (int i = 0; i < kSamplesPerChannel; ++i) {
            ch1[static_cast<std::size_t>(i)] = 40.0 * std::sin(i * 0.0628) + (i % 7) * 1e-3;
            ch2[static_cast<std::size_t>(i)] = -25.0 * std::cos(i * 0.031) - (i % 5) * 1e-9;
        }
        // Quarter steps are exact in binary: entry 0 is 0.5, entry 60 is 15.5, entry 179 is 45.25.
        for (int i = 0; i < kScoreEntries; ++i) score[static_cast<std::size_t>(i)] = 0.5 + i * 0.25;
    }

    // The result only views this object's buffers, so the object must outlive it.
    MeasurementData data() const {
        return {ch1,
                ch2,
                {alpha.get(), kStepsPerPhase},
                {smr.get(), kStepsPerPhase},
                {betalow.get(), kStepsPerPhase},
                score};
    }

    // A failed build gives an empty string.
    std::string text() const {
        auto built = buildRecordText("1.0.3", fields, data());
        return built.ok() ? *built : std::string();
    }
};

}  // namespace kzc::records::testing
