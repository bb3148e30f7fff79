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

// EDF headers are ASCII: other characters of the coded name become "_".
std::string asciiOnly(std::string_view text) {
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

// Digits of a text as numbers: "202501010905" -> y m d h min.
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
double physicalBound(const std::vector<double>& samples) {
    double largest = 0;
    for (double v : samples) largest = std::max(largest, std::fabs(v));
    return std::max(1.0, std::ceil(largest));
}

int toDigital(double value, double bound) {
    const double scaled = (value + bound) / (2 * bound) * (kDigitalMax - kDigitalMin) + kDigitalMin;
    return static_cast<int>(
        std::clamp(std::lround(scaled), static_cast<long>(kDigitalMin), static_cast<long>(kDigitalMax)));
}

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
        handle_ = -1;
        return edfclose_file(h) == 0;
    }

  private:
    int handle_;
};
}  // namespace

Result<EdfExportInfo> exportEdf(const records::ParsedRecord& record, const fs::path& out) {
    const int seconds = static_cast<int>(record.ch1.size()) / kSamplesPerSecond;
    if (seconds == 0 || record.ch2.size() != record.ch1.size())
        return fail("the record holds no whole second of samples");

    EdfExportInfo info{};
    const std::vector<double>* channels[2] = {&record.ch1, &record.ch2};
    for (int c = 0; c < 2; ++c) {
        info.physicalBound[c] = physicalBound(*channels[c]);
        if (info.physicalBound[c] > 9999999) return fail("samples exceed the range an EDF header can state");
        info.resolution[c] = 2 * info.physicalBound[c] / (kDigitalMax - kDigitalMin);
    }

    // Written beside the target and renamed, so a failed export leaves no partial file.
    const fs::path folder = out.has_parent_path() ? out.parent_path() : fs::path(".");
    const fs::path temp =
        folder / ("." + out.filename().string() + ".tmp-" + std::to_string(::getpid()) + ".edf");
    auto failAndClean = [&](const std::string& why) {
        std::error_code ec;
        fs::remove(temp, ec);
        return fail(why);
    };

    {
        EdfFile edf(edfopen_file_writeonly(temp.c_str(), EDFLIB_FILETYPE_EDFPLUS, 2));
        if (edf.handle() < 0) return failAndClean("cannot create " + temp.string());
        const int h = edf.handle();
        const char* labels[2] = {"EEG A", "EEG B"};
        for (int c = 0; c < 2; ++c) {
            if (edf_set_samplefrequency(h, c, kSamplesPerSecond) ||
                edf_set_physical_maximum(h, c, info.physicalBound[c]) ||
                edf_set_physical_minimum(h, c, -info.physicalBound[c]) ||
                edf_set_digital_maximum(h, c, kDigitalMax) || edf_set_digital_minimum(h, c, kDigitalMin) ||
                edf_set_label(h, c, labels[c]) || edf_set_physical_dimension(h, c, "uV"))
                return failAndClean("cannot set the EDF signal header");
        }
        const records::SubjectFields& f = record.fields;
        int year = 0, month = 0, day = 0, hour = 0, minute = 0;
        if (digitsAt(f.date, 0, 4, year) && digitsAt(f.date, 4, 2, month) && digitsAt(f.date, 6, 2, day) &&
            digitsAt(f.date, 8, 2, hour) && digitsAt(f.date, 10, 2, minute) && f.date.size() == 12 &&
            edf_set_startdatetime(h, year, month, day, hour, minute, 0) == 0) {
        } else {
            // EDF's convention for an unknown start.
            std::fprintf(stderr,
                         "kzc-record: date \"%s\" is not yyyyMMddHHmm; start set to 1985-01-01 00:00\n",
                         f.date.c_str());
            edf_set_startdatetime(h, 1985, 1, 1, 0, 0, 0);
        }
        edf_set_patientname(h, asciiOnly(f.examinee).c_str());
        if (f.gender == "0" || f.gender == "1") edf_set_gender(h, f.gender == "0" ? 1 : 0);
        std::string birthDigits;
        for (char ch : f.birthday)
            if (ch >= '0' && ch <= '9') birthDigits.push_back(ch);
        int by = 0, bm = 0, bd = 0;
        if (birthDigits.size() == 8 && digitsAt(birthDigits, 0, 4, by) && digitsAt(birthDigits, 4, 2, bm) &&
            digitsAt(birthDigits, 6, 2, bd))
            edf_set_birthdate(h, by, bm, bd);
        edf_set_technician(h, asciiOnly(f.inspector).c_str());
        edf_set_equipment(h, "KZC headband");
        edf_set_recording_additional(h, asciiOnly(record.versionLine).c_str());

        std::vector<int> block(kSamplesPerSecond);
        for (int s = 0; s < seconds; ++s) {
            for (int c = 0; c < 2; ++c) {
                for (int k = 0; k < kSamplesPerSecond; ++k)
                    block[static_cast<std::size_t>(k)] =
                        toDigital((*channels[c])[static_cast<std::size_t>(s * kSamplesPerSecond + k)],
                                  info.physicalBound[c]);
                if (edfwrite_digital_samples(h, block.data()) != 0)
                    return failAndClean("cannot write EDF samples");
            }
        }

        for (std::size_t i = 0; i < records::kStretchStarts.size(); ++i) {
            const int start = records::kStretchStarts[i];
            const int end =
                i + 1 < records::kStretchStarts.size() ? records::kStretchStarts[i + 1] : records::kSeconds;
            if (start >= seconds) break;
            edfwrite_annotation_utf8(h, start * kAnnotationUnitsPerSecond,
                                     (std::min(end, seconds) - start) * kAnnotationUnitsPerSecond,
                                     std::string(records::kStretchNames[i]).c_str());
            ++info.annotations;
        }
        if (!record.oldLayout) {
            for (std::size_t p = 0; p < records::kProtocolPhases.size(); ++p) {
                const auto& phase = records::kProtocolPhases[p];
                for (int step : record.blocks[p].steps) {
                    const std::string text = std::string(phase.name) + " step " + std::to_string(step);
                    edfwrite_annotation_utf8(h, (phase.startSecond + step - 1) * kAnnotationUnitsPerSecond,
                                             kAnnotationUnitsPerSecond, text.c_str());
                    ++info.annotations;
                }
            }
        }
        if (!edf.close()) return failAndClean("cannot finish the EDF file");
    }
    std::error_code ec;
    fs::rename(temp, out, ec);
    if (ec)
        return failAndClean("cannot move the EDF file into place at " + out.string() + ": " + ec.message());
    return info;
}

}  // namespace kzc::record_tool
