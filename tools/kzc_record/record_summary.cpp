/*
 * Turns a parsed record into the plain text of the info report: header values and protocol
 * results, then sample statistics, then signal quality. Both of the last two parts walk the same
 * stretches for channels A and B, cut to the seconds the record really holds, so a short record
 * yields fewer lines. The number of whole seconds is worked out once from the first channel and
 * shared by both parts, which means the second channel must be at least as long.
 */
#include "record_summary.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "quality/stretch_summary.h"
#include "quality/thresholds.h"

namespace kzc::record_tool {

namespace {
using namespace records;

// to_chars ignores the locale, so the decimal point is a dot everywhere: 2.5 with three decimals
// gives "2.500". A value too long for the buffer, such as 1e70, gives "?".
std::string fixed(double v, int decimals) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

struct Stats {
    double min = 0, max = 0, mean = 0, rms = 0;
};

// Covers the half-open range [from, to), which must lie inside v; an empty range returns all
// zeros. The mean is not subtracted before the rms, so an offset raises it: samples 3 and 5 give
// mean 4 and rms sqrt(17), about 4.123.
Stats statsOf(const std::vector<double>& v, std::size_t from, std::size_t to) {
    Stats s;
    if (from >= to) return s;
    // Starting from the first sample matters: starting from 0 would report a minimum of 0 for a
    // range that is entirely positive.
    s.min = s.max = v[from];
    double sum = 0, squares = 0;
    for (std::size_t i = from; i < to; ++i) {
        s.min = std::min(s.min, v[i]);
        s.max = std::max(s.max, v[i]);
        sum += v[i];
        squares += v[i] * v[i];
    }
    const auto n = static_cast<double>(to - from);
    s.mean = sum / n;
    s.rms = std::sqrt(squares / n);
    return s;
}
// Signal quality per channel and stretch, as the service rates it: "A eyes closed (40-100 s):
// 57 of 60 s usable (flat 0, artefact 3, noisy 0, blink 5)", with a warning line when under the
// trust share (blink seconds left out of it).
std::string qualitySummary(const ParsedRecord& record, int seconds) {
    std::string out = "signal quality (usable seconds per stretch; under " +
                      std::to_string(static_cast<int>(quality::kUsableShareForTrust * 100)) +
                      "% the result may not be reliable):\n";
    for (int c = 0; c < 2; ++c) {
        // The whole channel is rated once, one rating per second, and each stretch below then
        // summarises its own part by second index.
        const auto ratings = quality::rateSeconds(c == 0 ? record.ch1 : record.ch2, kSamplesPerSecond);
        for (std::size_t i = 0; i < kStretchStarts.size(); ++i) {
            const int start = kStretchStarts[i];
            // A stretch ends where the next begins, the last one at kSeconds, and neither goes
            // past the recorded data. With 70 s recorded, a stretch of 40-100 s is reported as
            // 40-70 s.
            const int end =
                std::min(i + 1 < kStretchStarts.size() ? kStretchStarts[i + 1] : kSeconds, seconds);
            // Starts ascend, so once one lies at or beyond the end of the data, the later ones do
            // too.
            if (start >= end) break;
            const quality::StretchSummary q = quality::summarise(ratings, start, end);
            // counts is indexed by the numeric value of the Quality enum. The warning is added to
            // the same line, before the line break.
            out += std::string(c == 0 ? "A " : "B ") + std::string(kStretchNames[i]) + " (" +
                   std::to_string(start) + "-" + std::to_string(end) + " s): " + std::to_string(q.usable()) +
                   " of " + std::to_string(q.seconds) + " s usable (flat " +
                   std::to_string(q.counts[static_cast<int>(quality::Quality::Flat)]) + ", artefact " +
                   std::to_string(q.counts[static_cast<int>(quality::Quality::Artefact)]) + ", noisy " +
                   std::to_string(q.counts[static_cast<int>(quality::Quality::Noisy)]) + ", blink " +
                   std::to_string(q.blinks()) + ")" +
                   (q.trustworthy() ? ""
                                    : "  WARNING: too few usable seconds, mostly " +
                                          std::string(quality::qualityName(q.mainFault()))) +
                   "\n";
        }
    }
    return out;
}

}  // namespace

std::string summarizeRecord(const ParsedRecord& record) {
    std::string out;
    out += record.versionLine + "\n";
    if (record.oldLayout) {
        out += "older layout: header values and protocol blocks are not read\n";
    } else {
        const SubjectFields& f = record.fields;
        // Holds pointers into the record so that no value is copied; the order of the entries is
        // the order of the printed lines.
        const std::pair<std::string_view, const std::string*> header[] = {
            {"Date", &f.date},
            {"Inspector", &f.inspector},
            {"Contractor", &f.contractor},
            {"Institute", &f.institute},
            {"Subject", &f.examinee},
            {"Birthday", &f.birthday},
            {"Gender", &f.gender},
            {"Height", &f.height},
            {"Weight", &f.weight},
            {"Bloodytype", &f.bloodytype},
            {"Handedness", &f.handtype},
            {"Eyesight", &f.eyesight},
            {"Smoke", &f.smoking},
            {"Alcohol", &f.drinking},
            {"Symptoms", &f.symptomsLine},
            {"Other symptom", &f.Symptom2},
            {"Medicine", &f.medicine},
            {"Other medicine", &f.medicine2},
            {"Note", &f.note},
        };
        for (const auto& [label, value] : header) out += std::string(label) + ": " + *value + "\n";
        out += "\n";
        for (const ProtocolBlock& block : record.blocks) {
            out += block.name + ": " + std::to_string(block.count) + " of 60 steps successful, score sum " +
                   fixed(block.sum, 1) + "\n";
        }
    }
    out += "\n";
    // Integer division drops an unfinished last second: 35,100 samples at 250 per second count as
    // 140 s.
    const int seconds = static_cast<int>(record.ch1.size()) / kSamplesPerSecond;
    out += "samples: " + std::to_string(seconds) + " s per channel at 250 Hz\n";
    for (int c = 0; c < 2; ++c) {
        const auto& samples = c == 0 ? record.ch1 : record.ch2;
        for (std::size_t i = 0; i < kStretchStarts.size(); ++i) {
            const int start = kStretchStarts[i];
            const int end =
                std::min(i + 1 < kStretchStarts.size() ? kStretchStarts[i + 1] : kSeconds, seconds);
            if (start >= end) break;
            // Seconds become sample indexes here: 40-100 s is samples 10,000 up to, but not
            // including, 25,000.
            const Stats s = statsOf(samples, static_cast<std::size_t>(start) * kSamplesPerSecond,
                                    static_cast<std::size_t>(end) * kSamplesPerSecond);
            out += std::string(c == 0 ? "A " : "B ") + std::string(kStretchNames[i]) + " (" +
                   std::to_string(start) + "-" + std::to_string(end) + " s): min " + fixed(s.min, 3) +
                   " max " + fixed(s.max, 3) + " mean " + fixed(s.mean, 3) + " rms " + fixed(s.rms, 3) + "\n";
        }
    }
    out += "\n" + qualitySummary(record, seconds);
    return out;
}

}  // namespace kzc::record_tool
