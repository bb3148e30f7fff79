// EDF+ files through EDFlib: a general writer for two channels at 250 Hz in µV with
// annotations, and the export of a whole parsed record (both channels, one-second data records,
// annotations for the six stretches and every successful protocol step).
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "records/record_format.h"

namespace kzc::record_tool {

struct EdfExportInfo {
    double physicalBound[2];  // the channel's physical range is -bound..+bound µV
    double resolution[2];     // µV per digital step
    int annotations = 0;
};

struct EdfDateTime {
    int year = 1985, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

struct EdfAnnotation {
    int onsetSeconds = 0;
    int durationSeconds = 0;
    std::string text;
};

// What one EDF+ file holds. Header texts are ASCII (other characters become "_").
struct EdfContent {
    std::span<const double> channels[2];  // µV, whole seconds at 250 Hz, equal length
    const char* labels[2] = {"EEG A", "EEG B"};
    EdfDateTime start;
    std::string patientCode;
    std::string patientName;
    std::optional<bool> male;  // unset: sex not stated
    std::optional<EdfDateTime> birthdate;
    std::string technician;
    std::string equipment;
    std::string recordingAdditional;
    std::vector<EdfAnnotation> annotations;
};

// Writes the file at `path` directly (callers that need it whole write to a temporary name).
Result<EdfExportInfo> writeEdf(const EdfContent& content, const std::filesystem::path& path);

// yyyyMMddHHmm of a record's date field; empty when the text is not one.
std::optional<EdfDateTime> recordDateTime(std::string_view date);
// The digits of a birthday ("20100115", "2010-01-15") as a date; empty when not eight digits.
std::optional<EdfDateTime> birthDate(std::string_view birthday);

// The whole record, written beside `out` and renamed into place.
Result<EdfExportInfo> exportEdf(const records::ParsedRecord& record, const std::filesystem::path& out);

}  // namespace kzc::record_tool
