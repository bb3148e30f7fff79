// Reading side of the record layout: line access, samples, protocol blocks, the layout check.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "records/record_format.h"

namespace kzc::records {

// The views point into text, which must outlive them. The result holds at least one line, even for
// an empty text, so callers may read lines[0] unasked.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    lines.reserve(kRecordLineCount);
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            // After a final line end start equals text.size(); substr allows that and gives the
            // last empty line.
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// One more than the commas, so empty fields count too: "1,,2" has 3.
std::size_t countFields(std::string_view line) {
    if (line.empty()) return 0;
    std::size_t n = 1;
    for (char c : line) n += c == ',';
    return n;
}

namespace {
// A whole field as a finite decimal number; from_chars takes no blanks and no "+".
bool parseNumber(std::string_view field, double& out) {
    if (field.empty()) return false;
    // The fixed form takes no exponent: for "1e5" reading stops at the "e", and the test that the
    // whole field was used refuses it. "inf" and "nan" do parse, which is why isfinite is asked as
    // well.
    auto [end, ec] =
        std::from_chars(field.data(), field.data() + field.size(), out, std::chars_format::fixed);
    return ec == std::errc() && end == field.data() + field.size() && std::isfinite(out);
}

// A number too large for int is refused through ec. A minus sign is accepted, so the range is the
// caller's business.
bool parseInt(std::string_view field, int& out) {
    if (field.empty()) return false;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), out);
    return ec == std::errc() && end == field.data() + field.size();
}

// Line numbers in messages count from 0, as the layout constants do.
std::string lineText(int line) {
    return "line " + std::to_string(line);
}

// The written form of a sample: optional "-", digits, ".", exactly 13 digits.
bool isSampleText(std::string_view field) {
    // For "-0.5000000000000" i is 1, the dot is at 2 and 16 - 2 - 1 = 13 digits follow. ".5" fails
    // because no digit stands before the dot.
    std::size_t i = field.starts_with('-') ? 1 : 0;
    const std::size_t dot = field.find('.', i);
    if (dot == std::string_view::npos || dot == i || field.size() - dot - 1 != 13) return false;
    // Only the first dot is skipped, so a second one fails as a non-digit.
    for (std::size_t k = i; k < field.size(); ++k)
        if (k != dot && (field[k] < '0' || field[k] > '9')) return false;
    return true;
}

// The whole line must match, so a row head such as "A,0" is not taken for "Alpha".
bool isBlockName(std::string_view line) {
    for (const auto& phase : kProtocolPhases)
        if (line == phase.name) return true;
    return false;
}

// "sum count" with one decimal in the sum.
bool parseSumCount(std::string_view line, double& sum, int& count) {
    // "37.5 12" splits at 4 and the dot is at 2, so size minus dot is 2, meaning one decimal; "37"
    // and "37.50" are refused. A second blank would land in the count and fail there.
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return false;
    const std::string_view sumText = line.substr(0, blank);
    const std::size_t dot = sumText.find('.');
    if (dot == std::string_view::npos || sumText.size() - dot != 2) return false;
    return parseNumber(sumText, sum) && parseInt(line.substr(blank + 1), count);
}

bool parseSteps(std::string_view line, std::vector<int>& steps) {
    steps.clear();
    // A phase without a successful step is written as an empty line, so this is a valid empty
    // list. Elsewhere an empty field is an error: "3,,5" and "3," both fail.
    if (line.empty()) return true;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = line.find(',', start);
        int step = 0;
        if (!parseInt(
                line.substr(start, comma == std::string_view::npos ? line.size() - start : comma - start),
                step))
            return false;
        steps.push_back(step);
        if (comma == std::string_view::npos) return true;
        start = comma + 1;
    }
}

// Takes the name as it stands and does not compare count with the number of steps; parseRecord
// checks the name, and verifyBlock checks both.
Status parseBlock(std::span<const std::string_view> lines, int at, ProtocolBlock& block) {
    if (at + kLinesPerBlock > static_cast<int>(lines.size()))
        return fail("record ends inside a protocol block");
    block.name = std::string(lines[static_cast<std::size_t>(at)]);
    if (!parseSumCount(lines[static_cast<std::size_t>(at) + 1], block.sum, block.count))
        return fail(lineText(at + 1) + ": expected \"sum count\"");
    if (!parseSteps(lines[static_cast<std::size_t>(at) + 2], block.steps))
        return fail(lineText(at + 2) + ": expected step numbers joined by \",\"");
    return Ok{};
}
}  // namespace

Status parseSamplesLine(std::string_view line, std::span<double> out) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // start passes the end only when the previous field was the last. "1,2" read for three
        // values ends with start 4 beyond size 3 and reports too few; "1,2," leaves start at 4,
        // equal to its size, and the empty third field is reported as not a number.
        if (start > line.size()) return fail("fewer than " + std::to_string(out.size()) + " values");
        std::size_t comma = line.find(',', start);
        if (comma == std::string_view::npos) comma = line.size();
        if (!parseNumber(line.substr(start, comma - start), out[i]))
            return fail("value " + std::to_string(i + 1) + " is not a number");
        start = comma + 1;
    }
    return Ok{};
}

namespace {
// Reads up to maxSeconds seconds of rows; with stopAtEnd, running out of lines at a second's
// start ends the reading instead of failing. Returns the seconds read.
Result<int> readRows(std::span<const std::string_view> lines, int firstRowLine, int maxSeconds,
                     bool stopAtEnd, std::vector<double>& ch1, std::vector<double>& ch2) {
    const auto count = static_cast<int>(lines.size());
    // at stands on a row head or a block name at the start of each second. The samples are
    // appended, so the caller passes empty vectors if second 0 is to land at index 0.
    int at = firstRowLine;
    for (int s = 0; s < maxSeconds; ++s) {
        // Blocks are recognised by name and not by line number, so the same loop serves the older
        // layout, whose rows start elsewhere.
        if (at < count && isBlockName(lines[static_cast<std::size_t>(at)])) at += kLinesPerBlock;
        // Tested only at the start of a second: a record that breaks off inside one still fails,
        // even with stopAtEnd.
        if (stopAtEnd && at >= count) return s;
        for (int channel = 0; channel < 2; ++channel) {
            // Both the head and the samples line below it must exist.
            if (at + 1 >= count) return fail("record ends before the rows of second " + std::to_string(s));
            const std::string_view head = lines[static_cast<std::size_t>(at)];
            // Only the letter is checked here; verifyRecordLayout also compares the offset.
            if (!head.starts_with(channel == 0 ? "A," : "B,"))
                return fail(lineText(at) + ": expected the " + (channel == 0 ? "A" : "B") + " row head");
            auto& dst = channel == 0 ? ch1 : ch2;
            const std::size_t first = dst.size();
            dst.resize(first + kSamplesPerSecond);
            // The span is taken after the resize, which may move the vector's storage. If the line
            // fails, the 250 new entries stay in dst, so a caller must drop the vectors after an
            // error.
            auto parsed = parseSamplesLine(lines[static_cast<std::size_t>(at) + 1],
                                           std::span<double>(dst).subspan(first, kSamplesPerSecond));
            if (!parsed) return fail(lineText(at + 1) + ": " + parsed.error());
            at += 2;
        }
    }
    return maxSeconds;
}
}  // namespace

Status readSampleRows(std::span<const std::string_view> lines, int firstRowLine, int seconds,
                      std::vector<double>& ch1, std::vector<double>& ch2) {
    auto read = readRows(lines, firstRowLine, seconds, false, ch1, ch2);
    if (!read) return fail(read.error());
    return Ok{};
}

namespace {
// The subject values of a current-layout header; lines must hold the whole header.
void readSubjectFields(std::span<const std::string_view> lines, SubjectFields& f) {
    // Copies each value, so the fields do not depend on the text. Values sit on even lines up to
    // 30; symptoms and medicine then take two lines each (30 and 31, 33 and 34), which moves the
    // note to 36. The labels between them are not looked at.
    auto value = [&](int line) { return std::string(lines[static_cast<std::size_t>(line)]); };
    f.date = value(2);
    f.inspector = value(4);
    f.contractor = value(6);
    f.institute = value(8);
    f.examinee = value(10);
    f.birthday = value(12);
    f.gender = value(14);
    f.height = value(16);
    f.weight = value(18);
    f.bloodytype = value(20);
    f.handtype = value(22);
    f.eyesight = value(24);
    f.smoking = value(26);
    f.drinking = value(28);
    f.symptomsLine = value(30);
    f.Symptom2 = value(31);
    f.medicine = value(33);
    f.medicine2 = value(34);
    f.note = value(36);
}
}  // namespace

Result<ParsedRecord> parseRecord(std::string_view text) {
    const std::vector<std::string_view> lines = splitLines(text);
    ParsedRecord record;
    record.versionLine = std::string(lines[0]);
    record.ch1.reserve(kSamplesPerChannel);
    record.ch2.reserve(kSamplesPerChannel);

    if (lines[0] == kOldLayoutLine0) {
        record.oldLayout = true;
        // The older layout is read for its samples only: as many whole seconds as it holds.
        auto read = readRows(lines, kOldLayoutFirstRowLine, kSeconds, true, record.ch1, record.ch2);
        if (!read) return fail(read.error());
        // A text with too few lines to reach the first row also ends up here, with 0 seconds read.
        if (*read == 0) return fail("older record holds no samples");
        return record;
    }

    // Only a lower bound: further lines are ignored here, while verifyRecordLayout demands the
    // exact number. The bound also covers the fixed line numbers used below.
    if (lines.size() < static_cast<std::size_t>(kRecordLineCount))
        return fail("record has " + std::to_string(lines.size()) + " lines, expected " +
                    std::to_string(kRecordLineCount));
    readSubjectFields(lines, record.fields);

    // The block lines follow from the rows before them, four lines a second and three a block: 38
    // + 140 * 4 = 598, 38 + 200 * 4 + 3 = 841 and 38 + 260 * 4 + 6 = 1084.
    for (std::size_t p = 0; p < kProtocolPhases.size(); ++p) {
        auto status = parseBlock(lines, kProtocolPhases[p].blockLine, record.blocks[p]);
        if (!status) return fail(status.error());
        if (record.blocks[p].name != kProtocolPhases[p].name)
            return fail(lineText(kProtocolPhases[p].blockLine) + ": expected \"" +
                        std::string(kProtocolPhases[p].name) + "\"");
    }
    // Walks the rows from the start, stepping over the blocks just read; a record that ends early
    // is an error here.
    auto status = readSampleRows(lines, kFirstRowLine, kSeconds, record.ch1, record.ch2);
    if (!status) return fail(status.error());
    return record;
}

namespace {
// Collects faults in the order the checks meet them, which is not line order; verifyRecordLayout
// sorts them at the end.
class FaultList {
  public:
    void add(int line, std::string message) { faults_.push_back({line, std::move(message)}); }
    std::vector<LayoutFault> take() { return std::move(faults_); }

  private:
    std::vector<LayoutFault> faults_;
};

// The common case in one pass: 250 values, each read by from_chars straight from the line and
// its written form checked from the characters it took ("-", digits, ".", 13 digits), followed
// by "," or, after the last, the line's end, and within the converter's range. False at the
// first thing that is not so; `out` then holds some of the values.
bool readSoundSamplesLine(std::string_view line, double* out) {
    const char* p = line.data();
    const char* const end = p + line.size();
    for (int i = 0; i < kSamplesPerSecond; ++i) {
        double v = 0;
        const auto [taken, ec] = std::from_chars(p, end, v, std::chars_format::fixed);
        // An empty rest of the line fails here too, so the *p below is read only when a character
        // was taken.
        if (ec != std::errc()) return false;
        // from_chars in fixed form takes an optional "-", digits and at most one "." with
        // digits (or "inf"/"nan", which hold no "."): the "." 14 from the end, with a digit
        // before it, is the 13-decimal form.
        const char* const firstDigit = p + (*p == '-' ? 1 : 0);
        // The shortest form has 15 characters: a digit, the dot and 13 digits. Testing the length
        // first keeps taken[-14] inside the value.
        if (taken - firstDigit < 15 || taken[-14] != '.') return false;
        if (std::fabs(v) > kMaxSampleMicrovolts) return false;
        out[i] = v;
        // A comma must follow each value but the last, after which the line must end, so a 251st
        // value or a trailing comma sends the line to the slow check.
        if (i + 1 < kSamplesPerSecond) {
            if (taken == end || *taken != ',') return false;
            p = taken + 1;
        } else if (taken != end) {
            return false;
        }
    }
    return true;
}

// With `out`, the 250 values are kept there as they are checked.
void verifySamplesLine(std::string_view line, int at, FaultList& faults, double* out) {
    // Receives the values when the caller wants none, so the fast reader needs no null test.
    std::array<double, kSamplesPerSecond> scratch;
    if (readSoundSamplesLine(line, out ? out : scratch.data())) return;
    // Something is amiss: the line is checked again field by field to name the first fault, and
    // only the values before it are kept.
    if (out) std::fill(out, out + kSamplesPerSecond, 0.0);
    // The count is checked first, so the loop below can rely on 250 fields. Each check returns at
    // its first fault, so a samples line adds at most one.
    const std::size_t fields = countFields(line);
    if (fields != static_cast<std::size_t>(kSamplesPerSecond)) {
        faults.add(at, "expected 250 values, found " + std::to_string(fields));
        return;
    }
    std::size_t start = 0;
    for (int i = 0; i < kSamplesPerSecond; ++i) {
        std::size_t comma = line.find(',', start);
        if (comma == std::string_view::npos) comma = line.size();
        const std::string_view field = line.substr(start, comma - start);
        double v = 0;
        // The order decides the message: "1e5" is reported as not a number, while "1.5" is a
        // number and is reported for its missing decimals.
        if (!parseNumber(field, v)) {
            // At most 40 characters are quoted, so that one long run of damaged text does not
            // swell the message.
            faults.add(at, "value " + std::to_string(i + 1) + " is not a number: \"" +
                               std::string(field.substr(0, 40)) + "\"");
            return;
        }
        if (!std::isfinite(v)) {
            faults.add(at, "value " + std::to_string(i + 1) + " is not finite");
            return;
        }
        if (!isSampleText(field)) {
            faults.add(at, "value " + std::to_string(i + 1) + " is not written with 13 decimals");
            return;
        }
        // The cast shows the limit, about 187500.02, as 187500 in the message.
        if (std::fabs(v) > kMaxSampleMicrovolts) {
            faults.add(at, "value " + std::to_string(i + 1) + " is beyond the converter's range of ±" +
                               std::to_string(static_cast<int>(kMaxSampleMicrovolts)) + " µV");
            return;
        }
        if (out) out[i] = v;
        start = comma + 1;
    }
}

// The caller must make sure that all three lines of the block exist. A wrong name does not stop
// the other checks, so one block can give several faults.
void verifyBlock(std::span<const std::string_view> lines, const ProtocolPhase& phase, FaultList& faults,
                 ProtocolBlock* out) {
    const int at = phase.blockLine;
    if (lines[static_cast<std::size_t>(at)] != phase.name)
        faults.add(at, "expected \"" + std::string(phase.name) + "\"");
    double sum = 0;
    int count = 0;
    // sumOk guards the comparisons further down; without it an unreadable sum line would be
    // reported again for a count that was never read.
    const bool sumOk = parseSumCount(lines[static_cast<std::size_t>(at) + 1], sum, count);
    if (!sumOk) faults.add(at + 1, "expected \"sum count\" with one decimal in the sum");
    std::vector<int> steps;
    if (!parseSteps(lines[static_cast<std::size_t>(at) + 2], steps)) {
        faults.add(at + 2, "expected step numbers joined by \",\"");
        return;
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // Strictly ascending, so a repeated step such as "5,5" is refused as well. One fault is
        // enough for the list.
        if (steps[i] < 1 || steps[i] > kStepsPerPhase || (i > 0 && steps[i] <= steps[i - 1])) {
            faults.add(at + 2, "step numbers must ascend within 1 to 60");
            break;
        }
    }
    if (sumOk && count != static_cast<int>(steps.size()))
        faults.add(at + 1, "count " + std::to_string(count) + " differs from the " +
                               std::to_string(steps.size()) + " step numbers");
    // "3.0 0" is a fault; a count above zero with a sum of 0.0 is let through.
    if (sumOk && count == 0 && sum != 0) faults.add(at + 1, "a sum without successful steps");
    // Kept last because it moves steps away, and the count comparison above still needs their
    // number.
    if (out)
        *out = ProtocolBlock{std::string(lines[static_cast<std::size_t>(at)]), sum, count, std::move(steps)};
}
}  // namespace

std::vector<LayoutFault> verifyRecordLayout(std::string_view text) {
    return verifyRecordLayout(text, nullptr);
}

std::vector<LayoutFault> verifyRecordLayout(std::string_view text, ParsedRecord* parsed) {
    FaultList faults;
    const std::vector<std::string_view> lines = splitLines(text);
    const auto count = static_cast<int>(lines.size());
    // The record is filled in as the lines are checked; it is whole only when no fault is found.
    if (parsed) {
        *parsed = ParsedRecord{};
        parsed->versionLine = std::string(lines[0]);
        // Sized, not filled: each second's values are appended as its line is read.
        parsed->ch1.reserve(kSamplesPerChannel);
        parsed->ch2.reserve(kSamplesPerChannel);
        if (count >= kFirstRowLine) readSubjectFields(lines, parsed->fields);
    }
    if (!text.empty() && text.back() == '\n') faults.add(count - 1, "the record ends with a line end");
    if (count != kRecordLineCount)
        faults.add(-1, "record has " + std::to_string(count) + " lines, expected " +
                           std::to_string(kRecordLineCount));
    // Lines are split at "\n" alone, so with "\r\n" ends the "\r" stays in the line and makes the
    // label and row head comparisons fail too.
    for (int i = 0; i < count; ++i)
        if (lines[static_cast<std::size_t>(i)].find('\r') != std::string_view::npos)
            faults.add(i, "carriage return in the line");

    // has tests the upper end only. at does no test of its own, so each use below asks has first.
    auto has = [&](int line) { return line < count; };
    auto at = [&](int line) { return lines[static_cast<std::size_t>(line)]; };

    // An older record is not turned away here: the remaining checks go on with the current
    // layout's line numbers and may add many more faults.
    if (lines[0] == kOldLayoutLine0)
        faults.add(0, "older layout \"KZ Test 2.0\"; only its samples can be read");
    else if (!lines[0].starts_with(kVersionPrefix))
        faults.add(0, "expected \"KZ2 Version <version>\"");

    static constexpr std::array<std::pair<int, std::string_view>, 17> kLabels{{
        {1, "Date:"},
        {3, "Inspector:"},
        {5, "Contractor:"},
        {7, "Institute:"},
        {9, "Subject:"},
        {11, "Birthday:"},
        {13, "Gender:"},
        {15, "Height:"},
        {17, "Weight:"},
        {19, "Bloodytype:"},
        {21, "Handedness:"},
        {23, "Eyesight:"},
        {25, "Smoke:"},
        {27, "Alcohol:"},
        {29, "Symptoms:"},
        {32, "Medicine:"},
        {35, "Note:"},
    }};
    // The whole line must equal the label, so a trailing blank is a fault. Lines a short record
    // lacks are covered by the line count fault.
    for (const auto& [line, label] : kLabels)
        if (has(line) && at(line) != label) faults.add(line, "expected \"" + std::string(label) + "\"");
    if (has(37) && !at(37).empty()) faults.add(37, "expected an empty line");

    // Asks for the block's last line, 598 + 3 - 1 = 600 for Alpha, because verifyBlock reads all
    // three.
    for (std::size_t p = 0; p < kProtocolPhases.size(); ++p)
        if (has(kProtocolPhases[p].blockLine + kLinesPerBlock - 1))
            verifyBlock(lines, kProtocolPhases[p], faults, parsed ? &parsed->blocks[p] : nullptr);

    for (int s = 0; s < kSeconds; ++s) {
        // Lines are computed, not searched for as in readRows, so one line missing early shifts
        // every later row into a fault. Second 140 has its head at 38 + 140 * 4 + 3 = 601, after
        // the Alpha block, and offset 0; second 141 is at 605 with offset 250.
        const int head = rowHeadLine(s);
        const std::string offset = std::to_string(rowOffset(s));
        for (int channel = 0; channel < 2; ++channel) {
            const int line = head + 2 * channel;
            // Leaves only the channel loop; the later seconds lie further down and stop at the
            // same test.
            if (!has(line)) break;
            const std::string expected = (channel == 0 ? "A," : "B,") + offset;
            if (at(line) != expected) faults.add(line, "expected \"" + expected + "\"");
            if (!has(line + 1)) break;
            if (!parsed) {
                verifySamplesLine(at(line + 1), line + 1, faults, nullptr);
                continue;
            }
            std::array<double, kSamplesPerSecond> values;
            // Sets every entry, either with the values read or with zeros from the first bad one
            // on, so the uninitialised array is never copied unset.
            verifySamplesLine(at(line + 1), line + 1, faults, values.data());
            auto& channelValues = channel == 0 ? parsed->ch1 : parsed->ch2;
            // Appended even when the line is faulty, so that second s keeps its place at index 250
            // * s.
            channelValues.insert(channelValues.end(), values.begin(), values.end());
        }
    }
    // Seconds the record lacks read as zeros.
    if (parsed) {
        parsed->ch1.resize(kSamplesPerChannel, 0.0);
        parsed->ch2.resize(kSamplesPerChannel, 0.0);
    }
    std::vector<LayoutFault> list = faults.take();
    // Stable, so several faults of one line stay in the order they were found; the whole-text
    // fault, with line -1, comes first.
    std::stable_sort(list.begin(), list.end(),
                     [](const LayoutFault& a, const LayoutFault& b) { return a.line < b.line; });
    return list;
}

}  // namespace kzc::records
