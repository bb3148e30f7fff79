/*
 * Builds the JSON result from a finished analysis and the subject's details. analysisJson lays out
 * the object from top to bottom and leaves the band values to bandObject and the ratings to
 * qualityObject; both take their keys from the constant tables in analysis.h, so renaming a key
 * there changes the stored and returned text. Nothing is measured here: figures are only rounded,
 * to a number of decimals that the caller picks.
 */
#include "server/analysis/analysis_json.h"

#include <cmath>
#include <ctime>

namespace kzc::server {
namespace {

// JSON has no NaN or infinity, so such a value becomes 0. Halves round away from zero: 0.25 at one
// decimal gives 0.3.
double rounded(double v, int decimals) {
    if (!std::isfinite(v)) return 0;
    const double scale = std::pow(10.0, decimals);
    return std::round(v * scale) / scale;
}

// Values are matched to keys by position, so they must be in the order of kBands.
json::Json bandObject(const BandValues& values, int decimals) {
    json::Json o = json::Json::object();
    for (std::size_t b = 0; b < kBandCount; ++b) o[std::string(kBands[b].key)] = rounded(values[b], decimals);
    return o;
}

// Per channel: each second's rating as one letter (u usable, f flat, a artefact, n noisy, b blink;
// one letter a second keeps the result small) and each stretch's counts.
json::Json qualityObject(const ChannelAnalysis& ch) {
    std::string letters;
    // Takes the first letter of the quality's name, so those names must keep distinct initials.
    // The letter's position in the string is the second's number.
    for (const quality::SecondRating& r : ch.ratings) letters += quality::qualityName(r.quality).front();
    json::Json stretches = json::Json::object();
    for (std::size_t s = 0; s < kQualityStretches.size(); ++s) {
        const quality::StretchSummary& q = ch.stretchQuality[s];
        stretches[std::string(kQualityStretches[s].key)] = {
            {"seconds", q.seconds},
            {"usable", q.usable()},
            {"flat", q.counts[static_cast<int>(quality::Quality::Flat)]},
            {"artefact", q.counts[static_cast<int>(quality::Quality::Artefact)]},
            {"noisy", q.counts[static_cast<int>(quality::Quality::Noisy)]},
            {"blink", q.blinks()},
            {"trustworthy", q.trustworthy()}};
    }
    // How many seconds went into the band powers, for the three background stretches and in total;
    // the scored phases have no entry, as they yield no band powers.
    json::Json used = json::Json::object();
    for (std::size_t s = 0; s < kStretches.size(); ++s)
        used[std::string(kStretches[s].key)] = ch.stretchSecondsUsed[s];
    used["background"] = ch.backgroundSecondsUsed;
    return {{"ratings", letters}, {"stretches", std::move(stretches)}, {"seconds_used", std::move(used)}};
}

}  // namespace

// Seconds are cut off, not rounded: 0 and 59 both give "1970-01-01 00:00". gmtime_r fills the
// local tm, so concurrent calls share no buffer.
std::string formatUtc(std::int64_t unixSeconds) {
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm);
    return text;
}

json::Json analysisJson(const std::string& id, std::int64_t created, const SubjectInfo& subject,
                        const Analysis& analysis) {
    json::Json j;
    j["id"] = id;
    j["created"] = formatUtc(created) + " UTC";
    j["subject"] = {{"info_name", subject.name},         {"info_birth", subject.birth},
                    {"info_health", subject.health},     {"info_health_other", subject.healthOther},
                    {"record_date", subject.recordDate}, {"lang", subject.lang},
                    {"version", subject.version}};
    j["center_name"] = subject.centerName;
    j["member_name"] = subject.memberName;
    json::Json bands = json::Json::array();
    // The band table travels with the result, so a reader can label the values by key; "hi" is
    // exclusive, as in kBands.
    for (const auto& b : kBands)
        bands.push_back({{"key", b.key}, {"label", b.label}, {"lo", b.lo}, {"hi", b.hi}});
    j["bands"] = bands;
    json::Json channels = json::Json::array();
    // One name per entry of analysis.channels, which holds two; a further channel would need a
    // name here.
    const char* names[] = {"A", "B"};
    for (std::size_t c = 0; c < analysis.channels.size(); ++c) {
        const ChannelAnalysis& ch = analysis.channels[c];
        json::Json o;
        o["channel"] = names[c];
        json::Json stretches;
        for (std::size_t s = 0; s < kStretches.size(); ++s)
            stretches[std::string(kStretches[s].key)] = bandObject(ch.stretchPower[s], 4);
        o["band_power"] = stretches;
        o["alpha_reactivity"] = rounded(ch.alphaReactivity, 4);
        o["brain_map"] = {{"absolute", bandObject(ch.mapAbsolute, 3)},
                          {"relative", bandObject(ch.mapRelative, 2)}};
        // One row per background second with 31 bins each, 140 * 31 = 4340 numbers in a channel,
        // which is why a single decimal is kept.
        json::Json rows = json::Json::array();
        for (const auto& second : ch.spectrogramDb) {
            json::Json row = json::Json::array();
            for (double v : second) row.push_back(rounded(v, 1));
            rows.push_back(std::move(row));
        }
        o["spectrogram_db"] = std::move(rows);
        o["quality"] = qualityObject(ch);
        channels.push_back(std::move(o));
    }
    j["channels"] = std::move(channels);
    json::Json phases = json::Json::array();
    for (const auto& p : analysis.phases)
        phases.push_back(
            {{"name", p.name}, {"count", p.count}, {"score_sum", rounded(p.sum, 1)}, {"steps", p.steps}});
    j["phases"] = std::move(phases);
    return j;
}

}  // namespace kzc::server
