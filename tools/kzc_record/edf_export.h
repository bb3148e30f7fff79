// EDF+ export of a parsed record: both channels at 250 Hz in µV, one-second data records,
// annotations for the six stretches and every successful protocol step.
#pragma once

#include <filesystem>
#include <string>

#include "platform/engine/result.h"
#include "records/record_format.h"

namespace kzc::record_tool {

struct EdfExportInfo {
    double physicalBound[2];  // the channel's physical range is -bound..+bound µV
    double resolution[2];     // µV per digital step
    int annotations = 0;
};

Result<EdfExportInfo> exportEdf(const records::ParsedRecord& record, const std::filesystem::path& out);

}  // namespace kzc::record_tool
