/*
 * Turns two channels of µV samples into an EDF+ file through EDFlib. exportEdf() maps a parsed
 * record to an EdfContent, has writeEdf() write it under a temporary name and renames the result
 * into place. writeEdf() first finds each channel's physical range, because the header must state
 * it and the same range scales the samples; then come the header, the samples second by second,
 * the annotations and the close. The date parsers return empty for unusable text, and the caller
 * picks the fallback.
 */
#include "edf_export.h"

#include <edflib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace kzc::record_tool {

namespace {
namespace fs = std::filesystem;
using records::kSamplesPerSecond;

constexpr int kDigitalMin = -32768;
constexpr int kDigitalMax = 32767;
constexpr long long kAnnotationUnitsPerSecond = 10000;  // EDFlib counts onsets in 100 µs

// EDF headers are ASCII: other characters become "_".
std::string asciiOnly(std::string_view text) {
    // Works on UTF-8 bytes: a character of several bytes gives one "_" for its first byte and
    // nothing for the rest, so "é" (C3 A9) becomes a single "_". Control characters are replaced
    // too.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else if (c >= 0xC0 || c < 0x80) {  // first byte of a character (continuation bytes are dropped)
            out.push_back('_');
        }
    }
    return out;
}

// On failure the value may already hold part of the number, so it counts only when the result is
// true.
bool digitsAt(std::string_view text, std::size_t at, std::size_t count, int& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// The range covers the channel's largest magnitude, rounded up to a whole µV (at least 1 µV).
double physicalBound(std::span<const double> samples) {
    // A largest magnitude of 87.3 gives 88. The minimum of 1 keeps a channel of zeros from having
    // an empty range, which would make toDigital() divide by zero.
    double largest = 0;
    for (double v : samples) largest = std::max(largest, std::fabs(v));
    return std::max(1.0, std::ceil(largest));
}

// Maps -bound..+bound linearly onto the 16-bit range. With a bound of 100, the value 50 gives 150
// / 200 * 65535 - 32768 = 16383.25, stored as 16383. The clamp keeps rounding at the ends inside
// the range.
int toDigital(double value, double bound) {
    const double scaled = (value + bound) / (2 * bound) * (kDigitalMax - kDigitalMin) + kDigitalMin;
    return static_cast<int>(
        std::clamp(std::lround(scaled), static_cast<long>(kDigitalMin), static_cast<long>(kDigitalMax)));
}

// Owns one EDFlib handle, so the early returns in writeEdf() still close the file. Copying is
// disabled because two owners would close the same handle.
class EdfFile {
  public:
    explicit EdfFile(int handle) : handle_(handle) {}
    ~EdfFile() {
        if (handle_ >= 0) edfclose_file(handle_);
    }
    EdfFile(const EdfFile&) = delete;
    EdfFile& operator=(const EdfFile&) = delete;
    int handle() const { return handle_; }
    bool close() {
        const int h = handle_;
        // Cleared before closing, so the destructor does not close the handle a second time, even
        // when closing fails.
        handle_ = -1;
        return edfclose_file(h) == 0;
    }

  private:
    int handle_;
};

// Has to run before the first samples are written, as EDFlib accepts header settings only until
// then. Empty texts and unset options are skipped, which leaves those fields as EDFlib fills them.
Status writeHeader(int h, const EdfContent& content, const EdfExportInfo& info) {
    for (int c = 0; c < 2; ++c) {
        if (edf_set_samplefrequency(h, c, kSamplesPerSecond) ||
            edf_set_physical_maximum(h, c, info.physicalBound[c]) ||
            edf_set_physical_minimum(h, c, -info.physicalBound[c]) ||
            edf_set_digital_maximum(h, c, kDigitalMax) || edf_set_digital_minimum(h, c, kDigitalMin) ||
            edf_set_label(h, c, content.labels[c]) || edf_set_physical_dimension(h, c, "uV"))
            return fail("cannot set the EDF signal header");
    }
    const EdfDateTime& s = content.start;
    if (edf_set_startdatetime(h, s.year, s.month, s.day, s.hour, s.minute, s.second) != 0)
        return fail("cannot set the EDF start time");
    if (!content.patientCode.empty()) edf_set_patientcode(h, asciiOnly(content.patientCode).c_str());
    if (!content.patientName.empty()) edf_set_patientname(h, asciiOnly(content.patientName).c_str());
    // EDFlib codes male as 1 and female as 0, the reverse of the record's own code.
    if (content.male) edf_set_gender(h, *content.male ? 1 : 0);
    if (content.birthdate)
        edf_set_birthdate(h, content.birthdate->year, content.birthdate->month, content.birthdate->day);
    if (!content.technician.empty()) edf_set_technician(h, asciiOnly(content.technician).c_str());
    if (!content.equipment.empty()) edf_set_equipment(h, asciiOnly(content.equipment).c_str());
    if (!content.recordingAdditional.empty())
        edf_set_recording_additional(h, asciiOnly(content.recordingAdditional).c_str());
    return Ok{};
}
}  // namespace

// "202501010905" becomes 2025-01-01 09:05 with second 0. Years before 1985 are refused because the
// two-digit year in an EDF header starts its count there.
std::optional<EdfDateTime> recordDateTime(std::string_view date) {
    EdfDateTime t;
    if (date.size() == 12 && digitsAt(date, 0, 4, t.year) && digitsAt(date, 4, 2, t.month) &&
        digitsAt(date, 6, 2, t.day) && digitsAt(date, 8, 2, t.hour) && digitsAt(date, 10, 2, t.minute) &&
        t.year >= 1985 && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.hour < 24 &&
        t.minute < 60)
        return t;
    return std::nullopt;
}

std::optional<EdfDateTime> birthDate(std::string_view birthday) {
    std::string digits;
    for (char ch : birthday)
        if (ch >= '0' && ch <= '9') digits.push_back(ch);
    EdfDateTime t;
    if (digits.size() == 8 && digitsAt(digits, 0, 4, t.year) && digitsAt(digits, 4, 2, t.month) &&
        digitsAt(digits, 6, 2, t.day) && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31)
        return t;
    return std::nullopt;
}

Result<EdfExportInfo> writeEdf(const EdfContent& content, const fs::path& path) {
    const std::size_t count = content.channels[0].size();
    const int seconds = static_cast<int>(count) / kSamplesPerSecond;
    // Both channels need the same length and a whole number of seconds: 500 samples are 2 seconds,
    // while 510 are refused rather than cut.
    if (seconds == 0 || content.channels[1].size() != count || count % kSamplesPerSecond != 0)
        return fail("the record holds no whole second of samples");

    EdfExportInfo info{};
    for (int c = 0; c < 2; ++c) {
        info.physicalBound[c] = physicalBound(content.channels[c]);
        // EDF gives the physical limits 8 characters each, and "-9999999" just fills them.
        if (info.physicalBound[c] > 9999999) return fail("samples exceed the range an EDF header can state");
        info.resolution[c] = 2 * info.physicalBound[c] / (kDigitalMax - kDigitalMin);
    }

    EdfFile edf(edfopen_file_writeonly(path.c_str(), EDFLIB_FILETYPE_EDFPLUS, 2));
    if (edf.handle() < 0) return fail("cannot create " + path.string());
    const int h = edf.handle();
    if (auto header = writeHeader(h, content, info); !header) return fail(header.error());

    // One block holds one second of one channel. EDFlib expects the signals of a data record in
    // turn, so each second is written as channel 0, then channel 1; swapping the loops would mix
    // up the channels.
    std::vector<int> block(kSamplesPerSecond);
    for (int s = 0; s < seconds; ++s) {
        for (int c = 0; c < 2; ++c) {
            for (int k = 0; k < kSamplesPerSecond; ++k)
                block[static_cast<std::size_t>(k)] =
                    toDigital(content.channels[c][static_cast<std::size_t>(s * kSamplesPerSecond + k)],
                              info.physicalBound[c]);
            if (edfwrite_digital_samples(h, block.data()) != 0) return fail("cannot write EDF samples");
        }
    }
    for (const EdfAnnotation& a : content.annotations) {
        edfwrite_annotation_utf8(h, a.onsetSeconds * kAnnotationUnitsPerSecond,
                                 a.durationSeconds * kAnnotationUnitsPerSecond, a.text.c_str());
        ++info.annotations;
    }
    // Closed here rather than by the destructor because EDFlib completes the file on closing, and
    // the destructor would drop an error.
    if (!edf.close()) return fail("cannot finish the EDF file");
    return info;
}

Result<EdfExportInfo> exportEdf(const records::ParsedRecord& record, const fs::path& out) {
    const int seconds = static_cast<int>(record.ch1.size()) / kSamplesPerSecond;
    EdfContent content;
    // Only views of the record's samples; the record outlives the content within this call.
    content.channels[0] = record.ch1;
    content.channels[1] = record.ch2;
    const records::SubjectFields& f = record.fields;
    if (auto start = recordDateTime(f.date)) {
        content.start = *start;
    } else {
        // EDF's convention for an unknown start.
        std::fprintf(stderr, "kzc-record: date \"%s\" is not yyyyMMddHHmm; start set to 1985-01-01 00:00\n",
                     f.date.c_str());
    }
    content.patientName = f.examinee;
    // A code other than "0" or "1" leaves the sex unstated instead of guessing one.
    if (f.gender == "0" || f.gender == "1") content.male = f.gender == "0";
    content.birthdate = birthDate(f.birthday);
    content.technician = f.inspector;
    content.equipment = "KZC headband";
    content.recordingAdditional = record.versionLine;

    // A stretch lasts until the next one starts, the last until kSeconds. Shorter records cut it:
    // a stretch from 40 to 100 in a record of 90 seconds gets onset 40 and duration 50, and
    // stretches starting at or after the end are left out.
    for (std::size_t i = 0; i < records::kStretchStarts.size(); ++i) {
        const int start = records::kStretchStarts[i];
        const int end =
            i + 1 < records::kStretchStarts.size() ? records::kStretchStarts[i + 1] : records::kSeconds;
        if (start >= seconds) break;
        content.annotations.push_back(
            {start, std::min(end, seconds) - start, std::string(records::kStretchNames[i])});
    }
    if (!record.oldLayout) {
        for (std::size_t p = 0; p < records::kProtocolPhases.size(); ++p) {
            const auto& phase = records::kProtocolPhases[p];
            // Steps count from 1, so step 5 of a phase starting at second 140 is marked at 144 for
            // one second.
            for (int step : record.blocks[p].steps)
                content.annotations.push_back({phase.startSecond + step - 1, 1,
                                               std::string(phase.name) + " step " + std::to_string(step)});
        }
    }

    // Written beside the target and renamed, so a failed export leaves no partial file.
    const fs::path folder = out.has_parent_path() ? out.parent_path() : fs::path(".");
    // Kept in the target's folder because a rename cannot cross file systems. The process id keeps
    // two exports running at once from sharing a name: "a.edf" in process 42 is written as
    // ".a.edf.tmp-42.edf".
    const fs::path temp =
        folder / ("." + out.filename().string() + ".tmp-" + std::to_string(::getpid()) + ".edf");
    auto failAndClean = [&](const std::string& why) {
        std::error_code ec;
        fs::remove(temp, ec);
        return fail(why);
    };
    // By the time this returns, the file is closed on success and failure alike, so it can be
    // renamed or removed.
    auto info = writeEdf(content, temp);
    if (!info) return failAndClean(info.error());
    std::error_code ec;
    fs::rename(temp, out, ec);
    if (ec)
        return failAndClean("cannot move the EDF file into place at " + out.string() + ": " + ec.message());
    return info;
}

}  // namespace kzc::record_tool
