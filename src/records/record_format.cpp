// Writing side of the record layout.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "records/record_format.h"

namespace kzc::records {

int rowOffset(int second) {
    int start = 0;
    // Relies on kStretchStarts being ascending: the last start not after the second wins. Second
    // 150 belongs to the stretch from 140, so its offset is 250 * 10 = 2500.
    for (int s : kStretchStarts)
        if (s <= second) start = s;
    return kSamplesPerSecond * (second - start);
}

int rowHeadLine(int second, int firstRowLine) {
    int blocks = 0;
    for (const auto& phase : kProtocolPhases)
        if (phase.startSecond <= second) ++blocks;
    return firstRowLine + kLinesPerSecond * second + kLinesPerBlock * blocks;
}

int firstRowLineFor(std::string_view line0) {
    // The match is exact; any other text, even an empty line, counts as the current layout.
    return line0 == kOldLayoutLine0 ? kOldLayoutFirstRowLine : kFirstRowLine;
}

namespace {
// Fixed notation with `precision` decimals. Exact halves round away from zero, as the
// culture's fixed format does (12.25 -> "12.3"); to_chars alone would round them to even.
// A double is an exact half at p decimals only when value * 2^(p+1) is an odd integer.
void appendFixedGeneral(double value, int precision, std::string& out) {
    // A half means value * 10^p = k + 1/2, so value * 2^(p+1) = (2k+1) / 5^p, which a binary
    // fraction can equal only as an odd integer. 12.25 at one decimal scales to 49, a half; 12.5
    // scales to 50, not a half.
    const double scaled = std::ldexp(value, precision + 1);
    if (std::isfinite(scaled) && scaled == std::trunc(scaled) && std::fmod(scaled, 2.0) != 0.0)
        value = std::nextafter(value, std::copysign(HUGE_VAL, value));
    char buf[400];  // enough for any double in fixed notation (DBL_MAX has 309 digits)
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
    if (ec == std::errc()) out.append(buf, end);
}

// __extension__ keeps pedantic builds from warning about this non-standard type.
__extension__ typedef unsigned __int128 Wide;  // GCC and Clang on 64-bit targets

// The index is the exponent. The table ends at 10^16, which is why appendFixed sends larger
// precisions to the general path.
constexpr std::uint64_t kPowersOfTen[] = {1ull,
                                          10ull,
                                          100ull,
                                          1000ull,
                                          10000ull,
                                          100000ull,
                                          1000000ull,
                                          10000000ull,
                                          100000000ull,
                                          1000000000ull,
                                          10000000000ull,
                                          100000000000ull,
                                          1000000000000ull,
                                          10000000000000ull,
                                          100000000000000ull,
                                          1000000000000000ull,
                                          10000000000000000ull};

// The same digits for the values a record holds (fractions, |value| < 2^52), from the double's
// exact binary value: mantissa × 10^p in 128 bits, shifted down with halves rounded up in magnitude.
// A record has 160,000 samples; this is several times faster than the general path.
void appendFixed(double value, int precision, std::string& out) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    const std::uint64_t fraction = bits & ((1ull << 52) - 1);
    // Normal doubles have an implied leading 1 bit that is not stored; subnormals and zero lack it
    // and share the fixed shift 1074.
    const std::uint64_t mantissa = biased == 0 ? fraction : fraction | (1ull << 52);
    const int shift = biased == 0 ? 1074 : 1075 - biased;  // value = ±mantissa / 2^shift
    // A shift of zero or less means a magnitude of 2^52 or more, and an exponent of 0x7ff means
    // NaN or infinity. Precision 0 is left out because the code below always writes a decimal
    // point.
    if (biased == 0x7ff || shift <= 0 || precision < 1 || precision > 16) {
        appendFixedGeneral(value, precision, out);
        return;
    }
    const Wide scaled = static_cast<Wide>(mantissa) * kPowersOfTen[precision];  // < 2^(53+54)
    Wide units = 0;
    // Shifting a 128-bit value by 128 or more is undefined. With scaled below 2^107 such a value
    // is far under half a unit, so units rightly stays 0.
    if (shift < 128) {
        units = scaled >> shift;
        const Wide rest = scaled - (units << shift);
        // 12.25 at one decimal: the mantissa is 49 * 2^47 and the shift 49, so scaled is 490 *
        // 2^47. The shift leaves 122 units and a rest of 2^48, exactly half, which makes 123 and
        // prints "12.3".
        if (rest >= (static_cast<Wide>(1) << (shift - 1))) ++units;
    }  // else below half a unit
    // The digit split below works in 64 bits. At 13 decimals that limit is passed at a magnitude
    // of about 1.8 million.
    if (units > static_cast<Wide>(UINT64_MAX)) {
        appendFixedGeneral(value, precision, out);
        return;
    }
    const auto whole = static_cast<std::uint64_t>(units) / kPowersOfTen[precision];
    const auto decimals = static_cast<std::uint64_t>(units) % kPowersOfTen[precision];
    // A sign, 19 digits, the point and 16 decimals come to 37 characters at most.
    char buf[48];
    char* p = buf;
    // Taken from the sign bit, since a test for value < 0 would miss negative zero.
    if (bits >> 63) *p++ = '-';
    p = std::to_chars(p, buf + sizeof buf, whole).ptr;
    *p++ = '.';
    char* last = p + precision;
    std::uint64_t d = decimals;
    // Filled from the right over the full precision, which keeps leading zeros: 1/16384 has
    // 610351563 as its decimals and is written as 0000610351563.
    for (char* q = last; q != p;) {
        *--q = static_cast<char>('0' + d % 10);
        d /= 10;
    }
    out.append(buf, last);
}

void appendInt(int value, std::string& out) {
    char buf[16];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, end);
}
}  // namespace

void formatSample(double value, std::string& out) {
    appendFixed(value, 13, out);
}

void formatScoreSum(double sum, std::string& out) {
    appendFixed(sum, 1, out);
}

void appendSamplesLine(std::span<const double> values, std::string& out) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The comma goes before each value but the first, so an empty span adds nothing.
        if (i) out.push_back(',');
        formatSample(values[i], out);
    }
}

ProtocolSummary summarizeProtocol(std::span<const bool> verdicts, std::span<const double> scores) {
    ProtocolSummary summary;
    // The shorter span sets the length, so neither is read past its end.
    const std::size_t n = std::min(verdicts.size(), scores.size());
    for (std::size_t j = 0; j < n; ++j) {
        if (!verdicts[j]) continue;
        summary.sum += scores[j];
        ++summary.count;
        // Steps count from 1. Verdicts true, false, true with scores 0.5, 9, 1 give sum 1.5, count
        // 2 and steps 1 and 3.
        summary.steps.push_back(static_cast<int>(j) + 1);
    }
    return summary;
}

void appendProtocolBlock(std::string_view name, std::span<const bool> verdicts,
                         std::span<const double> scores, std::string& out) {
    const ProtocolSummary summary = summarizeProtocol(verdicts, scores);
    out.append(name);
    out.push_back('\n');
    formatScoreSum(summary.sum, out);
    out.push_back(' ');
    appendInt(summary.count, out);
    out.push_back('\n');
    // With no true verdict the steps line is empty but keeps its line end, so the block still has
    // the three lines that rowHeadLine counts on.
    for (std::size_t i = 0; i < summary.steps.size(); ++i) {
        if (i) out.push_back(',');
        appendInt(summary.steps[i], out);
    }
    out.push_back('\n');
}

std::array<std::string, kHeaderLineCount - 1> headerLines(std::string_view version, const SubjectFields& f) {
    // The position in this list is the line number in the record. Adding or moving an entry shifts
    // constants such as kExamineeLine (10) and kNoteLine (36), and a value containing a line break
    // would shift all lines after it.
    return {
        std::string(kVersionPrefix) + std::string(version),
        "Date:",
        f.date,
        "Inspector:",
        f.inspector,
        "Contractor:",
        f.contractor,
        "Institute:",
        f.institute,
        "Subject:",
        f.examinee,
        "Birthday:",
        f.birthday,
        "Gender:",
        f.gender,
        "Height:",
        f.height,
        "Weight:",
        f.weight,
        "Bloodytype:",
        f.bloodytype,
        "Handedness:",
        f.handtype,
        "Eyesight:",
        f.eyesight,
        "Smoke:",
        f.smoking,
        "Alcohol:",
        f.drinking,
        "Symptoms:",
        f.symptomsLine,
        f.Symptom2,
        "Medicine:",
        f.medicine,
        f.medicine2,
        "Note:",
        f.note.empty() ? std::string("N/A") : f.note,
    };
}

void appendHeader(std::string_view version, const SubjectFields& fields, std::string& out) {
    for (const std::string& line : headerLines(version, fields)) {
        out.append(line);
        out.push_back('\n');
    }
    out.push_back('\n');  // the empty line 37
}

Status appendDataSection(const MeasurementData& d, std::string& out) {
    // All sizes are checked before the first append, so a failure leaves out unchanged. Longer
    // buffers are accepted and their extra entries ignored.
    if (d.ch1.size() < static_cast<std::size_t>(kSamplesPerChannel) ||
        d.ch2.size() < static_cast<std::size_t>(kSamplesPerChannel))
        return fail("a channel holds fewer than 80000 samples");
    if (d.alpha.size() < kStepsPerPhase || d.smr.size() < kStepsPerPhase || d.betalow.size() < kStepsPerPhase)
        return fail("a verdict buffer holds fewer than 60 entries");
    if (d.score.size() < static_cast<std::size_t>(kProtocolPhases.back().firstScoreEntry + kStepsPerPhase))
        return fail("the score buffer holds fewer than 180 entries");

    // Must keep the order of kProtocolPhases, since p indexes both.
    const std::array<std::span<const bool>, 3> verdicts{d.alpha, d.smr, d.betalow};
    for (int s = 0; s < kSeconds; ++s) {
        for (std::size_t p = 0; p < kProtocolPhases.size(); ++p) {
            const auto& phase = kProtocolPhases[p];
            if (phase.startSecond != s) continue;
            appendProtocolBlock(
                phase.name, verdicts[p].first(kStepsPerPhase),
                d.score.subspan(static_cast<std::size_t>(phase.firstScoreEntry), kStepsPerPhase), out);
        }
        const int offset = rowOffset(s);
        // Position in the whole channel, unlike the written offset, which restarts with each
        // stretch: second 150 reads from sample 37500 but is labelled 2500.
        const auto first = static_cast<std::size_t>(s) * kSamplesPerSecond;
        for (int channel = 0; channel < 2; ++channel) {
            out.append(channel == 0 ? "A," : "B,");
            appendInt(offset, out);
            out.push_back('\n');
            appendSamplesLine((channel == 0 ? d.ch1 : d.ch2).subspan(first, kSamplesPerSecond), out);
            out.push_back('\n');
        }
    }
    return Ok{};
}

Result<std::string> buildRecordText(std::string_view version, const SubjectFields& fields,
                                    const MeasurementData& data) {
    std::string text;
    // About 17 characters per sample; reserving once keeps the build to one allocation.
    text.reserve(static_cast<std::size_t>(2 * kSamplesPerChannel) * 19 + 4096);
    appendHeader(version, fields, text);
    // On failure the partly built text, which already holds the header, is dropped and only the
    // error is returned.
    if (auto status = appendDataSection(data, text); !status) return fail(status.error());
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // The last line holds samples and is not empty, so the trim removes just its line end. That
    // leaves 38 header lines, 320 * 4 row lines and 3 * 3 block lines, 1327 in all.
    return text;
}

}  // namespace kzc::records
