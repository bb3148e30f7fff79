/*
 * Turns deciphered records into numbered runs on disk and keeps the pseudonym table in step with
 * them. One record at a time is checked, hashed, looked up by that hash, given a label and a run
 * number, and handed to DatasetWriter. The order within a new record matters: its files come
 * first, then its table row, and the files are taken back if the row cannot be saved. A refused
 * record is skipped and remembered in the exit code, while a write failure ends the call. The
 * tables that span records are built last, from the rows.
 */
#include "bids_export.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "bids_layout.h"
#include "bids_pseudonyms.h"
#include "bids_sidecars.h"
#include "edf_export.h"
#include "platform/crypto/aes_crypto.h"
#include "platform/files/whole_file.h"
#include "records/record_format.h"

namespace kzc::record_tool {

namespace {
namespace fs = std::filesystem;

// A refusal lets the loop go on to the next record; kNotWritten is returned at once.
enum Exit { kDone = 0, kUsage = 2, kRefused = 3, kNotWritten = 4 };

int usage(const std::string& why) {
    std::fprintf(stderr,
                 "kzc-record: %s\n"
                 "usage: kzc-record [--key KEY] export-bids [--line-frequency HZ] OUT RECORD.kzi|FOLDER...\n",
                 why.c_str());
    return kUsage;
}

std::string sha256Hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Gives 32 bytes, so 64 hex characters, the high half of each byte first: 0x3f becomes '3' (63
    // >> 4) and 'f' (63 & 15).
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

// The record files named on the command line; a folder gives its .kzi files in name order.
Result<std::vector<fs::path>> recordPaths(std::span<const std::string> names) {
    std::vector<fs::path> paths;
    for (const std::string& name : names) {
        std::error_code ec;
        // A name that does not exist is no directory either, so it passes through here and is
        // refused later, when readRecord tries to open it.
        if (!fs::is_directory(name, ec)) {
            paths.emplace_back(name);
            continue;
        }
        std::vector<fs::path> inFolder;
        for (const auto& entry : fs::directory_iterator(name, ec))
            if (entry.path().extension() == ".kzi" && entry.is_regular_file(ec))
                inFolder.push_back(entry.path());
        // A folder that cannot be opened gives an end iterator and the loop runs zero times; ec is
        // what tells that from an empty folder.
        if (ec) return fail("cannot list " + name + ": " + ec.message());
        // Directory order is unspecified. Runs are numbered in the order the records are handled,
        // so sorting makes the numbers repeatable.
        std::sort(inFolder.begin(), inFolder.end());
        paths.insert(paths.end(), inFolder.begin(), inFolder.end());
    }
    return paths;
}

// The text is kept beside its parsed form because the record's identity is the hash of that text.
struct Record {
    std::string plain;
    records::ParsedRecord parsed;
};

// A sidecar or one phase's EDF file is far smaller than this.
constexpr std::size_t kDatasetFileLimit = std::size_t{64} << 20;

// The record, or why it cannot go into a dataset.
Result<Record> readRecord(const fs::path& path, const std::string& key) {
    auto bytes = files::readWholeFile(path, records::kRecordFileLimit);
    if (!bytes) return fail(bytes.error());
    auto plain = crypto::AESCrypto::decryptWithKey(*bytes, key);
    if (!plain) return fail("it does not decipher: " + plain.error());
    const auto faults = records::verifyRecordLayout(*plain);
    if (!faults.empty()) {
        const auto& first = faults.front();
        return fail(std::to_string(faults.size()) + " layout fault" + (faults.size() == 1 ? "" : "s") +
                    ", the first: " + (first.line < 0 ? "" : "line " + std::to_string(first.line) + ": ") +
                    first.message);
    }
    auto parsed = records::parseRecord(*plain);
    if (!parsed) return fail("it is not a readable record: " + parsed.error());
    if (parsed->oldLayout) return fail("an older-layout record has no subject or date to file it under");
    // A new row takes its date from here, and edfBytes dereferences the parsed date without a test
    // of its own, so an unreadable date has to stop the record now.
    if (!recordDateTime(parsed->fields.date))
        return fail("its date \"" + parsed->fields.date + "\" is not yyyyMMddHHmm");
    return Record{std::move(*plain), std::move(*parsed)};
}

// The name part of the coded subject (school|grade|class|number|name).
std::string nameOf(std::string_view examinee) {
    // "S|3|2|17|N" gives "N". Text without a bar is taken whole as the name.
    const std::size_t bar = examinee.rfind('|');
    return std::string(bar == std::string_view::npos ? examinee : examinee.substr(bar + 1));
}

// The files of one phase of a run, after its stem.
constexpr const char* kSuffixes[] = {"_eeg.edf", "_eeg.json", "_channels.tsv", "_events.tsv", "_events.json"};

// Writes one run at a time under root/participant/session/eeg. created_ belongs to the latest
// writeRun only, so removeWritten can take back that run and must be called before the next
// writeRun starts.
class DatasetWriter {
  public:
    DatasetWriter(fs::path root, double powerLineHz) : root_(std::move(root)), powerLineHz_(powerLineHz) {}

    fs::path sessionFolder(const ExportedRecord& r) const { return root_ / r.participant / r.session; }
    fs::path eegFolder(const ExportedRecord& r) const { return sessionFolder(r) / "eeg"; }

    // 1 + the highest run found on disk for the subject's session (files the pseudonym file does
    // not list, left by an export that stopped half-way, keep their run number).
    int nextRunOnDisk(const ExportedRecord& r) const {
        int highest = 0;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(eegFolder(r), ec)) {
            const std::string name = entry.path().filename().string();
            const std::size_t at = name.find("_run-");
            if (at == std::string::npos) continue;
            // The 5 skips "_run-", and atoi stops at the first character that is no digit, so
            // "..._run-2_eeg.edf" gives 2. A missing folder leaves highest at 0 and the answer is
            // 1.
            highest = std::max(highest, std::atoi(name.c_str() + at + 5));
        }
        return highest + 1;
    }

    // Writes the run's files that do not exist yet; on a failure removes the ones it wrote.
    Status writeRun(const ExportedRecord& r, const records::ParsedRecord& record) {
        // Forgets the previous run's files first; otherwise a failure in this run would delete
        // files that already have their row in the table.
        created_.clear();
        std::error_code ec;
        fs::create_directories(eegFolder(r), ec);
        if (ec) return undo("cannot create " + eegFolder(r).string() + ": " + ec.message(), r);
        for (const BidsTask& task : kBidsTasks) {
            const std::string stem = bidsStem(r.participant, r.session, task.name, r.run);
            // A phase with all five files present is skipped before its EDF is built, so exporting
            // a complete run again costs only existence checks. One missing file is enough to make
            // all five texts anew.
            if (std::all_of(std::begin(kSuffixes), std::end(kSuffixes), [&](const char* suffix) {
                    return fs::exists(eegFolder(r) / (stem + suffix), ec);
                }))
                continue;
            auto edf = edfBytes(r, record, task, stem);
            if (!edf) return undo(edf.error(), r);
            // Same order as kSuffixes: the loop below pairs text i with suffix i, so a new kind of
            // file needs an entry in both at the same position.
            const std::string texts[] = {std::move(*edf), eegJson(task, powerLineHz_), channelsTsv(),
                                         eventsTsv(record, task), eventsJson(task)};
            for (std::size_t i = 0; i < std::size(texts); ++i) {
                const std::string& bytes = texts[i];
                const fs::path path = eegFolder(r) / (stem + kSuffixes[i]);
                std::string why;
                switch (files::writeNew(path, bytes, why, files::FileAccess::Readable)) {
                    case files::NewFile::Written:
                        created_.push_back(path);
                        break;
                    // The file found there stays as it is and is not noted in created_, so a later
                    // undo cannot delete something this call did not write.
                    case files::NewFile::Exists:
                        break;
                    case files::NewFile::Failed:
                        // created_ spans the whole run, so a failure in the third phase also
                        // removes what the first two phases wrote.
                        return undo(why, r);
                }
            }
        }
        return Ok{};
    }

    // Removes what the last writeRun wrote, and the folders it left empty.
    void removeWritten(const ExportedRecord& r) {
        std::error_code ec;
        for (const fs::path& path : created_) fs::remove(path, ec);
        created_.clear();
        // Innermost first: the session folder can only become empty once its eeg folder is gone,
        // and the participant's folder after that. Folders holding other runs or sessions are not
        // empty and stay.
        for (const fs::path& folder : {eegFolder(r), sessionFolder(r), root_ / r.participant})
            if (fs::is_empty(folder, ec)) fs::remove(folder, ec);
    }

    // A file whose whole text is `text`: written when it differs, else left untouched.
    static Status keep(const fs::path& path, const std::string& text) {
        // A missing or unreadable file counts as different and goes on to the write.
        if (auto existing = files::readWholeFile(path, kDatasetFileLimit); existing && *existing == text)
            return Ok{};
        return files::writeFileAtomically(path, text, files::FileAccess::Readable);
    }

    // participants.tsv, the sessions and scans tables, all made from the pseudonym file.
    Status writeTables(const PseudonymFile& pseudonyms) const {
        if (auto s = keep(root_ / "participants.tsv", participantsTsv(pseudonyms)); !s) return s;
        // Covers the whole table, earlier exports included. A session with several runs comes up
        // once per run; the repeats find equal text and write nothing.
        for (const ExportedRecord& r : pseudonyms.records()) {
            std::error_code ec;
            fs::create_directories(sessionFolder(r), ec);
            if (ec) return fail("cannot create " + sessionFolder(r).string() + ": " + ec.message());
            const fs::path sessions = root_ / r.participant / (r.participant + "_sessions.tsv");
            if (auto s = keep(sessions, sessionsTsv(pseudonyms, r.participant)); !s) return s;
            const fs::path described = root_ / r.participant / (r.participant + "_sessions.json");
            if (auto s = keep(described, sessionsJson()); !s) return s;
            const fs::path scans = sessionFolder(r) / (r.participant + "_" + r.session + "_scans.tsv");
            if (auto s = keep(scans, scansTsv(pseudonyms, r.participant, r.session)); !s) return s;
        }
        return Ok{};
    }

  private:
    // Returns the first reason; errors met while cleaning up do not replace it.
    Status undo(const std::string& why, const ExportedRecord& r) {
        removeWritten(r);
        return fail(why);
    }

    // The phase's EDF+ file: the label in the patient field, no name, no birthday.
    Result<std::string> edfBytes(const ExportedRecord& r, const records::ParsedRecord& record,
                                 const BidsTask& task, const std::string& stem) const {
        EdfContent content;
        const auto first = static_cast<std::size_t>(task.firstSecond * records::kSamplesPerSecond);
        const auto count = static_cast<std::size_t>(task.seconds * records::kSamplesPerSecond);
        // subspan does not check its range, so both channels must reach the end of the last task,
        // 260 + 60 = 320 seconds. For "rest" the slice starts at 140 seconds' worth of samples and
        // holds 60 seconds' worth.
        content.channels[0] = std::span<const double>(record.ch1).subspan(first, count);
        content.channels[1] = std::span<const double>(record.ch2).subspan(first, count);
        content.labels[0] = "A";
        content.labels[1] = "B";
        content.start = addSeconds(*recordDateTime(r.date), task.nominalStartSeconds);
        content.patientCode = r.participant;
        // Any other code leaves the sex as EdfContent sets it up.
        if (r.gender == "0" || r.gender == "1") content.male = r.gender == "0";
        content.equipment = "two-channel EEG headband";
        content.recordingAdditional = "task-" + std::string(task.name);
        // writeEdf writes to a path, but the bytes are wanted in memory so that the EDF goes
        // through writeNew like its sidecars. The process id keeps two running exports from
        // sharing a temporary name.
        const fs::path temp = eegFolder(r) / ("." + stem + ".tmp-" + std::to_string(::getpid()) + ".edf");
        auto written = writeEdf(content, temp);
        auto bytes = written ? files::readWholeFile(temp, kDatasetFileLimit)
                             : Result<std::string>(fail(written.error()));
        std::error_code ec;
        // Runs after success and failure alike. The temporary file is not in created_, so if it
        // stayed, removeWritten would miss it and find the eeg folder not empty.
        fs::remove(temp, ec);
        return bytes;
    }

    fs::path root_;
    double powerLineHz_;
    std::vector<fs::path> created_;
};

struct Options {
    double powerLineHz = 50;
    fs::path dataset;
    std::vector<std::string> inputs;
};

Result<Options> parseOptions(std::span<const std::string> args) {
    Options options;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--line-frequency") {
            if (i + 1 >= args.size()) return fail("--line-frequency needs a value");
            // Steps over the value so that it is not taken for a path. The option may stand
            // anywhere among the arguments.
            const std::string& value = args[++i];
            if (value != "50" && value != "60")
                return fail("--line-frequency is 50 or 60, not \"" + value + "\"");
            // Only "50" and "60" get here, so stod cannot throw.
            options.powerLineHz = std::stod(value);
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() < 2) return fail("export-bids needs OUT and at least one record or folder");
    fs::path out = fs::absolute(positional[0]).lexically_normal();
    // besideDataset builds on the last part of the path. With "/tmp/out/" left as it is, the
    // pseudonym file would land at "/tmp/out/.pseudonyms.tsv", inside the dataset.
    if (out.filename().empty()) out = out.parent_path();  // "OUT/"
    if (out == out.root_path()) return fail("OUT cannot be the root folder");
    options.dataset = out;
    options.inputs.assign(positional.begin() + 1, positional.end());
    return options;
}

// The dataset's own files that no record changes, written when missing (a researcher may edit them).
Status writeDatasetFiles(const fs::path& root) {
    const std::pair<const char*, std::string> texts[] = {
        {"dataset_description.json", datasetDescriptionJson()},
        {"README", datasetReadme()},
        {"participants.json", participantsJson()},
    };
    for (const auto& [name, text] : texts) {
        std::string why;
        // Exists is a success here: it means an earlier, perhaps edited, file was kept.
        if (files::writeNew(root / name, text, why, files::FileAccess::Readable) == files::NewFile::Failed)
            return fail(why);
    }
    return Ok{};
}
}  // namespace

int runExportBids(std::span<const std::string> args, const std::string& key) {
    auto options = parseOptions(args);
    if (!options) return usage(options.error());
    auto paths = recordPaths(options->inputs);
    if (!paths) return usage(paths.error());
    if (paths->empty()) return usage("no record to export");

    const fs::path& root = options->dataset;
    const fs::path pseudonymPath = PseudonymFile::besideDataset(root);
    // Read before anything is created, so a damaged pseudonym file stops the export with the
    // dataset untouched.
    auto pseudonyms = PseudonymFile::read(pseudonymPath);
    auto stop = [](const std::string& why) {
        std::fprintf(stderr, "kzc-record: %s\n", why.c_str());
        return kNotWritten;
    };
    if (!pseudonyms) return stop(pseudonyms.error());
    std::error_code ec;
    if (fs::exists(root, ec) && !fs::is_directory(root, ec)) return stop(root.string() + " is not a folder");
    const bool pseudonymFileExists = fs::exists(pseudonymPath, ec);
    if (!pseudonymFileExists && fs::exists(root, ec) && !fs::is_empty(root, ec))
        return stop(root.string() + " is not empty and has no pseudonym file beside it (" +
                    pseudonymPath.string() + "); without it subjects would get labels that clash");
    fs::create_directories(root, ec);
    if (ec) return stop("cannot create " + root.string() + ": " + ec.message());
    // Saved while still empty, before the dataset gets its first file. If the export is cut short,
    // the next call finds this file and continues instead of stopping at the test above.
    if (!pseudonymFileExists)
        if (auto s = pseudonyms->write(pseudonymPath); !s) return stop(s.error());
    if (auto s = writeDatasetFiles(root); !s) return stop(s.error());

    DatasetWriter writer(root, options->powerLineHz);
    int exit = kDone;
    for (const fs::path& path : *paths) {
        auto record = readRecord(path, key);
        if (!record) {
            std::fprintf(stderr, "kzc-record: %s refused: %s\n", path.c_str(), record.error().c_str());
            exit = std::max<int>(exit, kRefused);
            continue;
        }
        const std::string sha = sha256Hex(record->plain);
        // Looked up by the deciphered text, so a renamed copy, or the same file named twice in one
        // call, is recognised. The pointer is into the table's vector and must not be used after
        // an add.
        if (const ExportedRecord* known = pseudonyms->findRecord(sha)) {
            // Already exported: only files that have gone missing are written again.
            if (auto s = writer.writeRun(*known, record->parsed); !s) return stop(s.error());
            std::printf("%s: already in the dataset as %s %s run-%d\n", path.c_str(),
                        known->participant.c_str(), known->session.c_str(), known->run);
            continue;
        }
        const records::SubjectFields& f = record->parsed.fields;
        // The empty label and run 0 are placeholders. The label has to be filled in first, because
        // both run counters search by it.
        ExportedRecord row{
            sha, "", sessionLabel(f.date), 0, f.date, nameOf(f.examinee), f.birthday, f.gender, f.handtype};
        row.participant = pseudonyms->labelFor(row.name, row.birthday);
        // The table and the disk can disagree. With run 1 in the table and a leftover "_run-2"
        // file on disk, the counters give 2 and 3, and run 3 is used.
        row.run = std::max(pseudonyms->nextRun(row.participant, row.session), writer.nextRunOnDisk(row));
        if (auto s = writer.writeRun(row, record->parsed); !s) return stop(s.error());
        // Added at once so that the next record in this call sees it: a new subject's second
        // record gets the same label, and on the same date the next run.
        pseudonyms->add(row);
        if (auto s = pseudonyms->write(pseudonymPath); !s) {
            // Without a saved row these files would belong to no known record, and the next export
            // would write the record again under another run.
            writer.removeWritten(row);
            return stop(s.error());
        }
        std::printf("%s: %s %s run-%d written\n", path.c_str(), row.participant.c_str(), row.session.c_str(),
                    row.run);
    }
    // Reached even when records were refused. After an early stop the tables lag behind the saved
    // rows until a later export gets this far.
    if (auto s = writer.writeTables(*pseudonyms); !s) return stop(s.error());
    return exit;
}

}  // namespace kzc::record_tool
