// Where a record's measurement goes in a BIDS dataset: its four phases as tasks, the file names
// of one run and the nominal clock time of each phase.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "edf_export.h"

namespace kzc::record_tool {

// The record's 320 seconds are four separate acquisitions: the stream is gated off during the
// spoken notices between phases, so each phase is its own file and task.
struct BidsTask {
    std::string_view name;  // the BIDS task label
    int firstSecond;        // in the record
    int seconds;
    int protocol;             // index into records::kProtocolPhases, -1 for the background phase
    int nominalStartSeconds;  // after the form's Complete (the record's date): the flow's fixed waits
    std::string_view description;
    std::string_view instructions;
};

inline constexpr std::array<BidsTask, 4> kBidsTasks{{
    {"background", 0, 140, -1, 14,
     "Background EEG: 40 s with the eyes open, 60 s with the eyes closed, 40 s with the eyes open again, "
     "on spoken cues to close and to open the eyes.",
     "开始背景脑电检测。 (Start of the background EEG measurement.) Spoken cues: close the eyes; open the "
     "eyes."},
    {"rest", 140, 60, 0, 157,
     "Relaxed state scored second by second by the alpha neurofeedback protocol; each successful second "
     "reveals one piece of a picture.",
     "请以放松的姿势看着屏幕。 现在开始分析放松状态。 (Look at the screen in a relaxed posture. The analysis "
     "of the relaxed state begins now.)"},
    {"attention", 200, 60, 1, 222,
     "Attention scored second by second by the SMR neurofeedback protocol; each successful second reveals "
     "one piece of a picture.",
     "现在开始分析注意力状态。 (The analysis of the state of attention begins now.)"},
    {"concentration", 260, 60, 2, 287,
     "Concentration scored second by second by the low-beta neurofeedback protocol; each successful second "
     "reveals one piece of a picture.",
     "现在开始测量专注力状态。 (The measurement of the state of concentration begins now.)"},
}};

// "sub-001_ses-20250101_task-rest_run-1"
std::string bidsStem(std::string_view participant, std::string_view session, std::string_view task, int run);
// "ses-20250101" from the record's date yyyyMMddHHmm.
std::string sessionLabel(std::string_view date);
// The clock time `offsetSeconds` after the record's date.
EdfDateTime addSeconds(const EdfDateTime& start, int offsetSeconds);
// "2025-01-01T09:05:14"
std::string isoDateTime(const EdfDateTime& t);
// Whole years from the birthday to the record's date; empty when either is not a date.
std::optional<int> ageAtMeasurement(std::string_view birthday, std::string_view date);

}  // namespace kzc::record_tool
