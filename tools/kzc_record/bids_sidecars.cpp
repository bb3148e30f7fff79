/*
 * Builds the JSON sidecars, tab-separated tables and readme of a BIDS dataset as strings and
 * leaves writing them to the caller. The texts for one phase come from a BidsTask, and the event
 * rows also need the parsed record. The participant, session and scan tables are worked out afresh
 * from the pseudonym records on each call, so no state is kept between calls. Each table has a
 * JSON text describing its columns, and the two must change together: a new column or level in one
 * needs its entry in the other.
 */
#include "bids_sidecars.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

namespace kzc::record_tool {

namespace {
using Json = nlohmann::ordered_json;

// Keys come out in the order they were assigned, because ordered_json keeps insertion order. dump
// throws on text that is not valid UTF-8, so the task texts must be UTF-8.
std::string text(const Json& json) {
    return json.dump(2) + "\n";
}

// The code is compared as text, so only exactly "0" or "1" match; an empty or different value
// becomes "n/a", the BIDS mark for a missing value.
std::string sexOf(std::string_view gender) {
    return gender == "0" ? "M" : gender == "1" ? "F" : "n/a";
}

std::string handednessOf(std::string_view handedness) {
    return handedness == "0" ? "R" : handedness == "1" ? "L" : "n/a";
}

// The age is taken at this record's own date, so one subject can have different ages in different
// sessions. When no age can be worked out, the cell is "n/a".
std::string ageOf(const ExportedRecord& r) {
    const auto age = ageAtMeasurement(r.birthday, r.date);
    return age ? std::to_string(*age) : "n/a";
}

// The subject's first measurement in the table (earliest date, then session and run).
const ExportedRecord* firstOf(const PseudonymFile& pseudonyms, std::string_view participant) {
    // Dates are yyyyMMddHHmm text, so comparing them as strings orders them by time. The pointer
    // outlives the loop, which relies on records() giving access to stored elements, not a
    // temporary copy. Null means that the participant has no record.
    const ExportedRecord* first = nullptr;
    for (const ExportedRecord& r : pseudonyms.records()) {
        if (r.participant != participant) continue;
        if (!first || std::tie(r.date, r.run) < std::tie(first->date, first->run)) first = &r;
    }
    return first;
}
}  // namespace

std::string eegJson(const BidsTask& task, double powerLineHz) {
    Json json;
    json["TaskName"] = task.name;
    json["TaskDescription"] = task.description;
    json["Instructions"] = task.instructions;
    json["SamplingFrequency"] = records::kSamplesPerSecond;
    json["PowerLineFrequency"] = powerLineHz;
    json["EEGReference"] = "the headband's own reference electrode";
    json["EEGPlacementScheme"] = "two electrodes on the forehead (channels A and B) of a headband";
    json["ManufacturersModelName"] =
        "two-channel EEG headband: 24-bit converter, gain 24, 4.5 V reference, 250 samples per second "
        "per channel, sent over Bluetooth LE";
    // The delay follows from the tap count: a linear-phase filter of 241 taps delays by (241 - 1)
    // / 2 = 120 samples, and 120 / 250 = 0.48 s. Change these values together.
    json["SoftwareFilters"] = {{"LinearPhaseFIRBandPass",
                                {{"Taps", 241},
                                 {"PassBand", "-6 dB at 1.5 Hz and 47 Hz; 3-45 Hz within 0.1 dB"},
                                 {"StopBand", "DC exactly zero; about -80 dB from 50 Hz (-85 dB at 60 Hz)"},
                                 {"DelaySeconds", 0.48},
                                 {"Note", "the samples are the filter's output as the app stored them"}}}};
    json["HardwareFilters"] = "n/a";
    // Must equal the number of EEG rows that channelsTsv writes.
    json["EEGChannelCount"] = 2;
    json["EOGChannelCount"] = 0;
    json["ECGChannelCount"] = 0;
    json["EMGChannelCount"] = 0;
    json["MiscChannelCount"] = 0;
    json["TriggerChannelCount"] = 0;
    json["RecordingDuration"] = task.seconds;
    json["RecordingType"] = "continuous";
    return text(json);
}

std::string channelsTsv() {
    std::string out = "name\ttype\tunits\tlow_cutoff\thigh_cutoff\tsampling_frequency\tstatus\n";
    // The rate is written out here, while eegJson takes it from kSamplesPerSecond, so a change of
    // rate has to be made in both.
    for (const char* name : {"A", "B"}) out += std::string(name) + "\tEEG\tµV\t2.0\t46.0\t250\tgood\n";
    return out;
}

std::string eventsTsv(const records::ParsedRecord& record, const BidsTask& task) {
    std::string out = "onset\tduration\ttrial_type\tstep\tverdict\n";
    // Appends one line with the cells in header order. Callers pass "n/a" where a column does not
    // apply, since a BIDS table may not have empty cells.
    auto row = [&](int onset, int duration, std::string_view type, const std::string& step,
                   std::string_view verdict) {
        out += std::to_string(onset) + "\t" + std::to_string(duration) + "\t" + std::string(type) + "\t" +
               step + "\t" + std::string(verdict) + "\n";
    };
    row(0, task.seconds, task.name, "n/a", "n/a");
    if (task.protocol < 0) {
        // The stretches of the background phase and the cues that end the first two.
        for (std::size_t i = 0; i < 3; ++i) {
            const int start = records::kStretchStarts[i];
            // The first stretch begins with the phase and has no cue. A later stretch gets its cue
            // row first, with the same onset and zero duration.
            if (i > 0) row(start, 0, i == 1 ? "close-eyes cue" : "open-eyes cue", "n/a", "n/a");
            // A stretch lasts until the next one starts, so the third pass reads
            // kStretchStarts[3].
            row(start, records::kStretchStarts[i + 1] - start, i == 1 ? "eyes closed" : "eyes open", "n/a",
                "n/a");
        }
        return out;
    }
    // A negative protocol has already returned above; cast to size_t it would become a huge index.
    // The index is not checked against the record, so the record must hold a block for this
    // protocol.
    const auto& steps = record.blocks[static_cast<std::size_t>(task.protocol)].steps;
    for (int step = 1; step <= task.seconds; ++step) {
        // The block lists only the successful steps, numbered from 1. Step 17 therefore covers
        // onset 16 to 17 s, and it is a success only if 17 is in the list.
        const bool success = std::find(steps.begin(), steps.end(), step) != steps.end();
        row(step - 1, 1, "scored second", std::to_string(step), success ? "success" : "no success");
    }
    return out;
}

std::string eventsJson(const BidsTask& task) {
    Json json;
    json["onset"] = {{"Description", "start after the beginning of the file"}, {"Units", "s"}};
    json["duration"] = {{"Description", "length; 0 for a spoken cue"}, {"Units", "s"}};
    Json levels;
    // Uses the task name as the key because eventsTsv writes that name as the trial_type of its
    // first row.
    levels[std::string(task.name)] = "the whole phase";
    // The same test as in eventsTsv, so the levels listed are those that this phase's table can
    // contain.
    if (task.protocol < 0) {
        levels["eyes open"] = "a stretch with the eyes open";
        levels["eyes closed"] = "the stretch with the eyes closed";
        levels["close-eyes cue"] = "the spoken cue to close the eyes";
        levels["open-eyes cue"] = "the spoken cue to open the eyes";
    } else {
        levels["scored second"] = "one second of EEG given to the neurofeedback protocol";
    }
    json["trial_type"] = {{"Description", "what the row marks"}, {"Levels", levels}};
    // The outer braces make this an object with one key; a single pair of braces would give a
    // two-element array.
    json["step"] = {{"Description", "the scored second's number in its phase, 1 to 60"}};
    json["verdict"] = {{"Description", "the protocol's verdict on the scored second"},
                       {"Levels",
                        {{"success", "the protocol's threshold was met; a piece of the picture was revealed"},
                         {"no success", "the threshold was not met"}}}};
    return text(json);
}

std::string datasetDescriptionJson() {
    Json json;
    json["Name"] = "KZC brain-function measurements";
    json["BIDSVersion"] = "1.8.0";
    json["DatasetType"] = "raw";
    // BIDS expects a list of generators here, so Json::array wraps the single object.
    json["GeneratedBy"] = Json::array({{{"Name", "kzc-record export-bids"}, {"Version", KZC_VERSION}}});
    return text(json);
}

std::string datasetReadme() {
    // The waits and table columns are described in prose, so changes to the tasks' nominal starts
    // or to the tables must be carried over by hand.
    return "KZC brain-function measurements\n"
           "===============================\n"
           "\n"
           "Each measurement of a subject was recorded with a two-channel EEG headband and is stored as "
           "four\n"
           "tasks of one run: background (eyes open, closed, open on spoken cues), rest, attention and\n"
           "concentration (each second scored by a neurofeedback protocol). A second measurement of the "
           "same\n"
           "subject on the same day is the next run of that session.\n"
           "\n"
           "No names leave the centre. Subject labels are pseudonyms: numbers given in the order the "
           "subjects\n"
           "were first exported. The mapping from label to subject is kept by the testing centre in a file\n"
           "beside this dataset and is not part of it. participants.tsv holds only the age at measurement\n"
           "(whole years, at the first session), sex and handedness; the sessions files hold the age at "
           "each\n"
           "session. The EDF headers carry the label, not the name or birthday.\n"
           "\n"
           "Session labels are the measurement date. Acquisition times of the phases are nominal: the "
           "record\n"
           "keeps the minute the measurement was started, and the phases follow at the measuring program's "
           "fixed\n"
           "waits (14 s introduction, 3 s and 5 s spoken notices between phases).\n";
}

std::string participantsJson() {
    Json json;
    json["participant_id"] = {{"Description", "pseudonym of the subject"}};
    json["age"] = {{"Description", "age at the first session in this dataset, in whole years"},
                   {"Units", "year"}};
    // The levels are the codes sexOf returns; "n/a" is left out because it marks a missing value.
    json["sex"] = {{"Description", "sex as recorded"}, {"Levels", {{"M", "male"}, {"F", "female"}}}};
    json["handedness"] = {{"Description", "handedness as recorded"},
                          {"Levels", {{"R", "right"}, {"L", "left"}}}};
    return text(json);
}

std::string sessionsJson() {
    Json json;
    json["session_id"] = {{"Description", "the measurement date"}};
    json["age"] = {{"Description", "age at the session's first measurement, in whole years"},
                   {"Units", "year"}};
    return text(json);
}

std::string participantsTsv(const PseudonymFile& pseudonyms) {
    // The set gives each participant one row however many records they have, sorted as text: "10"
    // comes before "9" unless labels are zero-padded.
    std::set<std::string> labels;
    for (const ExportedRecord& r : pseudonyms.records()) labels.insert(r.participant);
    std::string out = "participant_id\tage\tsex\thandedness\n";
    for (const std::string& label : labels) {
        // firstOf cannot return null here, as every label was collected from the same records.
        const ExportedRecord& first = *firstOf(pseudonyms, label);
        out += label + "\t" + ageOf(first) + "\t" + sexOf(first.gender) + "\t" +
               handednessOf(first.handedness) + "\n";
    }
    return out;
}

std::string sessionsTsv(const PseudonymFile& pseudonyms, std::string_view participant) {
    std::map<std::string, const ExportedRecord*> sessions;  // the first run of each session
    for (const ExportedRecord& r : pseudonyms.records()) {
        if (r.participant != participant) continue;
        auto& first = sessions[r.session];
        // operator[] creates a null entry for a session not seen before, which the first test
        // catches. After that only a lower run number replaces the entry, so record order does not
        // matter.
        if (!first || r.run < first->run) first = &r;
    }
    std::string out = "session_id\tage\n";
    for (const auto& [session, r] : sessions) out += session + "\t" + ageOf(*r) + "\n";
    return out;
}

std::string scansTsv(const PseudonymFile& pseudonyms, std::string_view participant,
                     std::string_view session) {
    std::vector<const ExportedRecord*> runs;
    for (const ExportedRecord& r : pseudonyms.records())
        if (r.participant == participant && r.session == session) runs.push_back(&r);
    std::sort(runs.begin(), runs.end(), [](auto* a, auto* b) { return a->run < b->run; });
    std::string out = "filename\tacq_time\n";
    for (const ExportedRecord* r : runs) {
        // A date that does not parse falls back to the EdfDateTime defaults, midnight on 1 January
        // 1985, so the row is still written.
        const EdfDateTime start = recordDateTime(r->date).value_or(EdfDateTime{});
        // Each run yields one row per task, all counted from the same start: an offset of 14 s
        // turns 10:30:00 into 10:30:14.
        for (const BidsTask& task : kBidsTasks)
            out += "eeg/" + bidsStem(participant, session, task.name, r->run) + "_eeg.edf\t" +
                   isoDateTime(addSeconds(start, task.nominalStartSeconds)) + "\n";
    }
    return out;
}

}  // namespace kzc::record_tool
