// The KZI record layout: the one place in code that knows where every line of a record sits.
//
// A record is UTF-8 text of exactly 1327 lines separated by "\n", with no line end after the
// last line; the file holds that text enciphered by AESCrypto as one Base64 text.
//
//   lines 0-37      header (label line, value line, ...; line 37 empty)
//   from line 38    per second s = 0..319: "A,<offset>", 250 channel-1 samples,
//                                          "B,<offset>", 250 channel-2 samples
//   lines 598/841/1084  protocol blocks "Alpha"/"SMR"/"BetaLow" (name, "sum count", steps)
//                   placed before the rows of seconds 140/200/260
//
// The row offset is 250 * (s - start of the stretch holding s); stretches start at seconds
// 0, 40, 100, 140, 200, 260. Records whose line 0 is exactly "KZ Test 2.0" are an older layout
// with four header lines fewer: their first row line is 34.
//
// Engine-free: usable by the app's writer and opener, the record tool and the stand-in service.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/files/whole_file.h"

namespace kzc::records {

// ---- layout constants -------------------------------------------------------------------

inline constexpr int kRecordLineCount = 1327;
inline constexpr int kHeaderLineCount = 38;  // lines 0-37, the last one empty
inline constexpr int kFirstRowLine = 38;
inline constexpr int kOldLayoutFirstRowLine = 34;
inline constexpr std::string_view kOldLayoutLine0 = "KZ Test 2.0";
inline constexpr std::string_view kVersionPrefix = "KZ2 Version ";

inline constexpr int kSeconds = 320;
inline constexpr int kSamplesPerSecond = 250;
inline constexpr int kSamplesPerChannel = kSeconds * kSamplesPerSecond;  // 80000
inline constexpr int kStepsPerPhase = 60;
inline constexpr int kScoreEntries = 320;
inline constexpr int kLinesPerSecond = 4;
inline constexpr int kLinesPerBlock = 3;
// The largest sample magnitude the headband's 24-bit converter can give, in µV: 2^23 counts of
// 4.5 V / (24 * (2^23 - 1)). A record holding more did not come from a headband.
inline constexpr double kMaxSampleMicrovolts = 8388608.0 * 4.5e6 / (24.0 * 8388607.0);

// Seconds at which a stretch starts (the row offset restarts at 0 there).
inline constexpr std::array<int, 6> kStretchStarts{0, 40, 100, 140, 200, 260};
inline constexpr std::array<std::string_view, 6> kStretchNames{"eyes open 1", "eyes closed", "eyes open 2",
                                                               "rest",        "attention",   "concentration"};

// The three scored phases: their block name, the second before whose rows the block stands,
// the line of the block in a full record and the first score entry of the phase.
struct ProtocolPhase {
    std::string_view name;
    int startSecond;
    int blockLine;
    int firstScoreEntry;
};
inline constexpr std::array<ProtocolPhase, 3> kProtocolPhases{{
    {"Alpha", 140, 598, 0},
    {"SMR", 200, 841, 60},
    {"BetaLow", 260, 1084, 120},
}};
inline constexpr int kAlphaBlockLine = 598;
inline constexpr int kSmrBlockLine = 841;
inline constexpr int kBetaLowBlockLine = 1084;

// Header value lines read by the opener and the upload.
inline constexpr int kDateLine = 2;
inline constexpr int kExamineeLine = 10;
inline constexpr int kBirthdayLine = 12;
inline constexpr int kSymptomsLine = 30;
inline constexpr int kSymptom2Line = 31;
inline constexpr int kNoteLine = 36;

// The row offset of second s (0 <= s < 320): 250 * (s - start of its stretch).
int rowOffset(int second);
// Line of the "A,<offset>" head of second s in a record whose rows start at firstRowLine,
// counting the protocol blocks placed before it.
int rowHeadLine(int second, int firstRowLine = kFirstRowLine);
// 34 for the older layout (line 0 exactly "KZ Test 2.0"), else 38.
int firstRowLineFor(std::string_view line0);

// ---- writing ----------------------------------------------------------------------------

// The coded subject fields the header carries, as the subject form codes them.
struct SubjectFields {
    std::string date;  // "yyyyMMddHHmm"
    std::string inspector;
    std::string contractor;
    std::string institute;
    std::string examinee;  // school|grade|class|number|name
    std::string birthday;
    std::string gender;
    std::string height;
    std::string weight;
    std::string bloodytype;
    std::string handtype;
    std::string eyesight;
    std::string smoking;
    std::string drinking;
    std::string symptomsLine;  // main symptom and accessory symptoms joined by ","
    std::string Symptom2;
    std::string medicine;
    std::string medicine2;
    std::string note;  // "" is written as "N/A"
};

// Appends `value` in fixed notation with 13 decimals, "." as decimal point, no grouping,
// whatever the process locale (std::to_chars). Exact halves round away from zero
// (1/16384 -> "0.0000610351563"). Negative zero and negative values that round to zero keep
// their sign as std::to_chars prints it ("-0.0000000000000"). NaN and infinities are written
// as std::to_chars gives them ("nan", "inf"); a record from real data never holds them.
void formatSample(double value, std::string& out);
// Appends a protocol score sum in fixed notation with one decimal ("37.5", "0.0", 12.25 -> "12.3").
void formatScoreSum(double sum, std::string& out);
// Appends the values separated by "," (no blanks, no trailing ","), without a line end.
void appendSamplesLine(std::span<const double> values, std::string& out);

// Sum, count and step numbers of one phase's verdicts.
struct ProtocolSummary {
    double sum = 0;
    int count = 0;
    std::vector<int> steps;  // j + 1 of each true verdict, ascending
};
// verdicts and scores hold the phase's 60 entries (scores[j] belongs to verdicts[j]).
ProtocolSummary summarizeProtocol(std::span<const bool> verdicts, std::span<const double> scores);
// Appends the three block lines, each with its "\n": name, "sum count", steps joined by ",".
void appendProtocolBlock(std::string_view name, std::span<const bool> verdicts,
                         std::span<const double> scores, std::string& out);

// Header lines 0 to 36 without line ends (line 37 is empty). The writer appends them one by
// one, each followed by "\n", and sets the subject values after lines 10, 12, 30 and 31.
std::array<std::string, kHeaderLineCount - 1> headerLines(std::string_view version,
                                                          const SubjectFields& fields);
// Appends lines 0 to 37, each with its "\n".
void appendHeader(std::string_view version, const SubjectFields& fields, std::string& out);

// The channel, verdict and score buffers of one measurement.
struct MeasurementData {
    std::span<const double> ch1;    // 80000 samples
    std::span<const double> ch2;    // 80000 samples
    std::span<const bool> alpha;    // 60 verdicts
    std::span<const bool> smr;      // 60 verdicts
    std::span<const bool> betalow;  // 60 verdicts
    std::span<const double> score;  // 320 entries, 0-179 used
};
// Appends the data section (from line 38 on) with a "\n" after every line, the last included.
// Fails when a buffer is shorter than its size above.
Status appendDataSection(const MeasurementData& data, std::string& out);
// The whole record text: exactly 1327 lines, no final line end.
Result<std::string> buildRecordText(std::string_view version, const SubjectFields& fields,
                                    const MeasurementData& data);

// ---- reading ----------------------------------------------------------------------------

// Splits at every "\n" (a text without "\n" is one line; a final "\n" gives a last empty line).
std::vector<std::string_view> splitLines(std::string_view text);

// Parses the first out.size() comma-separated decimal values of a samples line (extra values
// are ignored); fails when there are fewer or one of them is not a number.
Status parseSamplesLine(std::string_view line, std::span<double> out);
// Number of comma-separated fields in a line ("" has 0).
std::size_t countFields(std::string_view line);

struct ProtocolBlock {
    std::string name;
    double sum = 0;
    int count = 0;
    std::vector<int> steps;
};

struct ParsedRecord {
    bool oldLayout = false;               // line 0 is "KZ Test 2.0"
    std::string versionLine;              // line 0
    SubjectFields fields;                 // from the header (current layout only; note "N/A" stays "N/A")
    std::vector<double> ch1;              // 80000
    std::vector<double> ch2;              // 80000
    std::array<ProtocolBlock, 3> blocks;  // Alpha, SMR, BetaLow (current layout only)
};

// Reads `seconds` seconds of both channels from the row lines that start at firstRowLine,
// skipping protocol blocks. ch1/ch2 receive 250 values per second.
Status readSampleRows(std::span<const std::string_view> lines, int firstRowLine, int seconds,
                      std::vector<double>& ch1, std::vector<double>& ch2);

// Parses a deciphered record. The current layout gives header, samples and blocks; the older
// layout gives its samples (as many whole seconds as it holds, at most 320) and line 0.
Result<ParsedRecord> parseRecord(std::string_view text);

struct LayoutFault {
    int line;  // 0-based line number; -1 for the whole text
    std::string message;
};
// Every deviation from the current layout, in line order; empty when the record is sound.
std::vector<LayoutFault> verifyRecordLayout(std::string_view text);
// The same check, reading the record in the same pass: when the list comes back empty,
// `parsed` holds what parseRecord gives for the text (its content is unspecified otherwise).
std::vector<LayoutFault> verifyRecordLayout(std::string_view text, ParsedRecord* parsed);

// ---- files ------------------------------------------------------------------------------

// The most a record file read whole may hold: a whole measurement is under 4 MB.
inline constexpr std::size_t kRecordFileLimit = std::size_t{32} << 20;

// Whole-file writing and reading (platform/files/whole_file.h), named here for the record code.
using files::readWholeFile;
using files::writeFileAtomically;
using files::writeNewFileAtomically;
// folder/name.kzi, or name_2.kzi, name_3.kzi, ... for the first name that does not exist.
// `name` may carry the ".kzi" extension or not.
std::filesystem::path uniqueRecordPath(const std::filesystem::path& folder, std::string_view name);
// Writes a new record file under the first free name of uniqueRecordPath, retrying with the
// next name when another writer took it in between. Returns the path written.
Result<std::filesystem::path> writeNewRecordFile(const std::filesystem::path& folder, std::string_view name,
                                                 std::string_view bytes);

}  // namespace kzc::records
