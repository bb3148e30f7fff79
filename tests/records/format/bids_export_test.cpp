// `kzc-record export-bids` run as a program on records of simulated EEG: the dataset checked by
// the BIDS validator and read back by MNE-Python, pseudonyms, extension, idempotence, refusals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/ble/simulated_eeg.h"
#include "platform/crypto/aes_crypto.h"
#include "record_fixture.h"
#include "records/record_format.h"
#include "tool_run.h"

namespace kzc::records {
namespace {
namespace fs = std::filesystem;
using testing::ToolRun;

// Exports enciphered records of simulated EEG with the command line tool and checks its exit
// codes, messages and files. A Subject goes through simulatedRecord into a record text, which
// SetUp enciphers into the records folder and also keeps in plain form. The tests then run the
// tool through exportBids and read the dataset and the pseudonym file beside it. Snapshots of a
// folder, taken before and after a run, show whether anything was touched.
struct Subject {
    std::string date, examinee, birthday, gender, handedness;
};

// A record of simulated forehead EEG whose alpha grows while the eyes are closed (40-100 s).
std::string simulatedRecord(const Subject& who, uint64_t seed, const std::vector<int>& alphaSteps) {
    testing::SampleMeasurement m;
    m.fields.date = who.date;
    m.fields.examinee = who.examinee;
    m.fields.birthday = who.birthday;
    m.fields.gender = who.gender;
    m.fields.handtype = who.handedness;
    ble::SimulatedEeg eeg(seed);
    for (int i = 0; i < kSamplesPerChannel; ++i) {
        const int second = i / kSamplesPerSecond;
        // The state has to be set before the sample is drawn. At 250 samples a second the eyes are
        // closed from sample 10000 up to and including 24999.
        eeg.setEyesClosed(second >= 40 && second < 100);
        const auto both = eeg.next();
        m.ch1[static_cast<std::size_t>(i)] = both[0];
        m.ch2[static_cast<std::size_t>(i)] = both[1];
    }
    // Steps count from 1 and the flags from 0, so step 60 sets alpha[59]; a step must lie in 1 to
    // 60.
    for (int step : alphaSteps) m.alpha[step - 1] = true;
    // Step 10 of SMR and, below, step 60 of BetaLow succeed in every simulated record. The MNE
    // test expects exactly these as the successes of attention and concentration.
    m.smr[9] = true;
    m.betalow[59] = true;
    return m.text();
}

// The examinee line is split by bars, with the name in its last part. Gender "0" and handedness
// "0" come out of the export as M and R.
const Subject kZhang{"202501010905", "北京一中|3|2|7|张伟", "20100115", "0", "0"};
// The same child later that day, written with another class and the birthday typed with dashes.
const Subject kZhangAgain{"202501011030", "北京一中|3|5|7|张伟", "2010-01-15", "0", "0"};
// Another child, with both codes "1", which the export writes as F and L.
const Subject kLi{"202502031400", "第二小学|1|1|3|李娜", "20120304", "1", "1"};

// Every file under a folder with its bytes and modification time.
std::map<std::string, std::pair<std::string, fs::file_time_type>> snapshot(const fs::path& root) {
    std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
    // Directories are passed over, so an added empty folder does not show. The modification time
    // is kept with the bytes so that a file rewritten with the same content still counts as
    // changed.
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).string()] = {
                *readWholeFile(entry.path(), records::testing::kTestFileLimit),
                fs::last_write_time(entry.path())};
    return files;
}

class BidsExport : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep runs in parallel apart; a leftover folder of the
        // same name is removed before use.
        folder_ =
            fs::temp_directory_path() / ("kzc_bids_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "records");
        // The map is keyed by file name, so the names also fix the order in which the records are
        // written. The alpha steps differ between the records, and the third has none.
        texts_["a_zhang.kzi"] = simulatedRecord(kZhang, 11, {1, 5, 60});
        texts_["b_zhang.kzi"] = simulatedRecord(kZhangAgain, 12, {2});
        texts_["c_li.kzi"] = simulatedRecord(kLi, 13, {});
        for (const auto& [name, text] : texts_)
            ASSERT_TRUE(
                writeFileAtomically(folder_ / "records" / name, crypto::AESCrypto::AESEncrypt128(text)).ok());
    }
    void TearDown() override { fs::remove_all(folder_); }

    // The arguments are pasted into the command unquoted: options first if there are any, then the
    // dataset folder, then record files or folders.
    ToolRun exportBids(const std::string& arguments) {
        return testing::runCommand(testing::recordTool() + " export-bids " + arguments, folder_);
    }
    std::string at(const std::string& name) const { return (folder_ / name).string(); }
    std::string record(const std::string& name) const { return (folder_ / "records" / name).string(); }
    fs::path dataset() const { return folder_ / "dataset"; }
    // A missing file gives a text that names it, so a comparison fails with the path in its
    // message instead of dereferencing an empty result.
    std::string readText(const fs::path& relative) const {
        auto r = readWholeFile(dataset() / relative, records::testing::kTestFileLimit);
        return r.ok() ? *r : "(missing " + relative.string() + ")";
    }

    fs::path folder_;
    // The plain text of each record by file name, for tests that need the expected samples or want
    // to damage a record and encipher it again.
    std::map<std::string, std::string> texts_;
};

TEST_F(BidsExport, AFolderOfRecordsBecomesADatasetWithPseudonymsOnly) {
    const ToolRun r = exportBids(at("dataset") + " " + at("records"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Both Zhang records must end up under sub-001 although class and birthday spelling differ.
    // They share the day, hence the session, so they are told apart by the run number, in order of
    // time.
    EXPECT_NE(r.out.find("a_zhang.kzi: sub-001 ses-20250101 run-1 written"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("b_zhang.kzi: sub-001 ses-20250101 run-2 written"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("c_li.kzi: sub-002 ses-20250203 run-1 written"), std::string::npos) << r.out;

    // Four tasks, two runs and five suffixes: 40 files for this one session.
    for (const char* task : {"background", "rest", "attention", "concentration"})
        for (int run : {1, 2})
            for (const char* suffix :
                 {"_eeg.edf", "_eeg.json", "_channels.tsv", "_events.tsv", "_events.json"}) {
                const std::string name = "sub-001/ses-20250101/eeg/sub-001_ses-20250101_task-" +
                                         std::string(task) + "_run-" + std::to_string(run) + suffix;
                EXPECT_TRUE(fs::exists(dataset() / name)) << name;
            }
    // Ages are whole years at the measurement: born 2010-01-15 and measured 2025-01-01 is 14, as
    // the birthday is still two weeks away; 2012-03-04 to 2025-02-03 is 12. The second Zhang
    // record adds no row.
    EXPECT_EQ(readText("participants.tsv"),
              "participant_id\tage\tsex\thandedness\n"
              "sub-001\t14\tM\tR\n"
              "sub-002\t12\tF\tL\n");
    // The EDF header's patient field ("code sex birthdate name") agrees with the table.
    for (const auto& [file, sex] :
         {std::pair{"sub-001/ses-20250101/eeg/sub-001_ses-20250101_task-rest_run-1_eeg.edf", "M"},
          std::pair{"sub-002/ses-20250203/eeg/sub-002_ses-20250203_task-rest_run-1_eeg.edf", "F"}}) {
        // An EDF header begins with 8 bytes of version, followed by the 80 bytes of the patient
        // field. The text readText gives for a missing file is longer than 8 characters, so substr
        // does not throw and the comparisons below fail instead.
        std::istringstream patient(readText(file).substr(8, 80));
        std::string code, written;
        patient >> code >> written;
        // The first seven characters of the path are the subject label, such as "sub-001".
        EXPECT_EQ(code, std::string(file).substr(0, 7)) << file;
        EXPECT_EQ(written, sex) << file;
    }
    const std::string scans = readText("sub-001/ses-20250101/sub-001_ses-20250101_scans.tsv");
    // The record's date stops at the minute, 09:05, and the background task starts 14 s into it.
    // In the second run concentration starts 4 min 47 s after 10:30, the same offset as in the
    // first run.
    EXPECT_NE(scans.find("eeg/sub-001_ses-20250101_task-background_run-1_eeg.edf\t2025-01-01T09:05:14\n"),
              std::string::npos)
        << scans;
    EXPECT_NE(scans.find("eeg/sub-001_ses-20250101_task-concentration_run-2_eeg.edf\t2025-01-01T10:34:47\n"),
              std::string::npos)
        << scans;
    const auto eeg = nlohmann::json::parse(
        readText("sub-002/ses-20250203/eeg/sub-002_ses-20250203_task-rest_run-1_eeg.json"));
    EXPECT_EQ(eeg["SamplingFrequency"], 250);
    // 50 is what the tool writes when no --line-frequency is given; the last test asks for 60.
    EXPECT_EQ(eeg["PowerLineFrequency"], 50);
    EXPECT_EQ(eeg["RecordingDuration"], 60);
    EXPECT_EQ(readText("sub-002/ses-20250203/eeg/sub-002_ses-20250203_task-rest_run-1_channels.tsv"),
              "name\ttype\tunits\tlow_cutoff\thigh_cutoff\tsampling_frequency\tstatus\n"
              "A\tEEG\tµV\t2.0\t46.0\t250\tgood\n"
              "B\tEEG\tµV\t2.0\t46.0\t250\tgood\n");
    EXPECT_NE(readText("README").find("No names leave the centre."), std::string::npos);

    // Names and birthdays only in the pseudonym file beside the dataset, none in it.
    const fs::path pseudonyms = folder_ / "dataset.pseudonyms.tsv";
    // The pseudonym file lies outside the dataset, so readText, which looks inside it, cannot be
    // used here.
    const std::string mapping = *readWholeFile(pseudonyms, records::testing::kTestFileLimit);
    // The birthday of Zhang is searched in both spellings, with and without dashes, since each was
    // typed in one of the records. The search covers the raw bytes of every dataset file, EDF
    // headers included, but not the file names.
    for (const char* identifying :
         {"张伟", "李娜", "20100115", "2010-01-15", "20120304", "北京", "第二小学"}) {
        for (const auto& [name, file] : snapshot(dataset()))
            EXPECT_EQ(file.first.find(identifying), std::string::npos) << identifying << " in " << name;
    }
    // The row of the second run: label, session, run, date, name, and the birthday with its dashes
    // as it was typed.
    EXPECT_NE(mapping.find("sub-001\tses-20250101\t2\t202501011030\t张伟\t2010-01-15"), std::string::npos)
        << mapping;
    // No permission bit may be left for the group or for others, because this file links the
    // labels to names.
    EXPECT_EQ(fs::status(pseudonyms).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);

    // The community's own validator finds no error.
#ifdef KZC_BIDS_VALIDATOR
    if (::access(KZC_BIDS_VALIDATOR, X_OK) != 0) {
        // Skipping returns from the test at this point, after all the checks above have run; a
        // failure among them still fails the test.
        GTEST_SKIP() << "the BIDS validator is not installed at " KZC_BIDS_VALIDATOR
                        " (the build installs it with npm; see its log)";
    }
    const ToolRun validated =
        testing::runCommand(std::string(KZC_BIDS_VALIDATOR) + " --json " + dataset().string(), folder_);
    // With exceptions switched off, output that is not JSON gives a discarded value, so the next
    // line can show what the validator printed.
    const auto report = nlohmann::json::parse(validated.out, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << validated.out << validated.err;
    EXPECT_TRUE(report["issues"]["errors"].empty()) << report["issues"]["errors"].dump(2);
    EXPECT_EQ(validated.exitCode, 0) << validated.err;
    std::string warnings;
    // Warnings are collected and printed but do not fail the test; errors do.
    for (const auto& w : report["issues"]["warnings"]) warnings += w["key"].get<std::string>() + " ";
    std::printf("validator warnings: %s\n", warnings.c_str());
    EXPECT_EQ(report["summary"]["subjects"].size(), 2u);
    EXPECT_EQ(report["summary"]["tasks"].size(), 4u);
#else
    GTEST_SKIP() << "built without the BIDS validator";
#endif
}

TEST_F(BidsExport, MneReadsTheSamplesAndEventsOfTheRecord) {
    if (!testing::pythonHasMne()) GTEST_SKIP() << "python3-mne is not installed";
    const ToolRun r = exportBids(at("dataset") + " " + record("a_zhang.kzi"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The expected samples are parsed back from the record text and not taken from the simulator,
    // so whatever the text format rounds away is not counted as an error of the export.
    auto parsed = parseRecord(texts_["a_zhang.kzi"]);
    ASSERT_TRUE(parsed.ok());
    {
        // The inner block closes the file before Python reads it. Channel 1 is written whole
        // before channel 2, which is the order that reshape(2, -1) in the script relies on.
        std::ofstream expected(folder_ / "expected.f64", std::ios::binary);
        expected.write(reinterpret_cast<const char*>(parsed->ch1.data()),
                       kSamplesPerChannel * sizeof(double));
        expected.write(reinterpret_cast<const char*>(parsed->ch2.data()),
                       kSamplesPerChannel * sizeof(double));
    }
    // Per phase: the largest difference to the record's samples in µV, the events as MNE
    // annotations, and the alpha power (8-12 Hz) of the eyes-closed stretch over the eyes-open ones.
    const std::string script = R"(
import csv, json, sys, numpy as np, mne
eeg, expected = sys.argv[1], np.fromfile(sys.argv[2], dtype=np.float64).reshape(2, -1)
out = {}
for task, first in (('background', 0), ('rest', 140), ('attention', 200), ('concentration', 260)):
    stem = f'{eeg}/sub-001_ses-20250101_task-{task}_run-1'
    raw = mne.io.read_raw_edf(stem + '_eeg.edf', preload=True, verbose='error')
    with open(stem + '_events.tsv') as f:
        rows = list(csv.DictReader(f, delimiter='\t'))
    raw.set_annotations(mne.Annotations([float(r['onset']) for r in rows], [float(r['duration']) for r in rows],
                                        [r['trial_type'] + ('' if r['verdict'] == 'n/a' else ': ' + r['verdict'])
                                         for r in rows]))
    data = raw.get_data() * 1e6
    want = expected[:, first * 250:first * 250 + raw.n_times]
    out[task] = {'names': raw.ch_names, 'sfreq': raw.info['sfreq'], 'seconds': raw.n_times / raw.info['sfreq'],
                 'start': raw.info['meas_date'].strftime('%Y-%m-%d %H:%M:%S'),
                 'err': [float(np.max(np.abs(data[c] - want[c]))) for c in range(2)],
                 'bound': [float(np.ceil(np.max(np.abs(want[c])))) for c in range(2)],
                 'ann': [[float(a['onset']), float(a['duration']), a['description']] for a in raw.annotations]}
    if task == 'background':
        closed = [a for a in raw.annotations if a['description'] == 'eyes closed'][0]
        def alpha(tmin, tmax):
            psd = raw.compute_psd(tmin=tmin, tmax=tmax, fmin=8, fmax=12, verbose='error')
            return float(psd.get_data().mean())
        opened = alpha(0, 40)
        out['alpha_ratio'] = alpha(closed['onset'], closed['onset'] + closed['duration']) / opened
print(json.dumps(out))
)";
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before it is run.
    std::ofstream(folder_ / "read.py") << script;
    const ToolRun read =
        testing::runCommand(testing::python() + " " + at("read.py") + " " +
                                (dataset() / "sub-001/ses-20250101/eeg").string() + " " + at("expected.f64"),
                            folder_);
    ASSERT_EQ(read.exitCode, 0) << read.err;
    // The script prints one JSON object and nothing else to standard output; any stray line there
    // would make this parse throw.
    const auto j = nlohmann::json::parse(read.out);

    // Length in seconds and start time of each task. The lengths add up to 140 + 3 * 60 = 320 s,
    // the whole record, while the start times leave pauses of 3, 5 and 5 s between tasks that have
    // no samples.
    const std::map<std::string, std::pair<int, std::string>> phases = {
        {"background", {140, "2025-01-01 09:05:14"}},
        {"rest", {60, "2025-01-01 09:07:37"}},
        {"attention", {60, "2025-01-01 09:08:42"}},
        {"concentration", {60, "2025-01-01 09:09:47"}}};
    // The error allowed depends on the channel: a largest magnitude of 29.3 µV is rounded up to
    // 30, which allows 30 / 65535, about 0.00046 µV. The added 1e-9 covers floating-point noise.
    for (const auto& [task, expected] : phases) {
        const auto& t = j[task];
        EXPECT_EQ(t["names"], nlohmann::json({"A", "B"})) << task;
        EXPECT_EQ(t["sfreq"].get<double>(), 250.0) << task;
        EXPECT_EQ(t["seconds"].get<double>(), expected.first) << task;
        EXPECT_EQ(t["start"].get<std::string>(), expected.second) << task;
        // Within half a step of the 16-bit range over ±(largest magnitude rounded up).
        for (int c = 0; c < 2; ++c)
            EXPECT_LE(t["err"][c].get<double>(), t["bound"][c].get<double>() / 65535 + 1e-9) << task << c;
    }

    // In (onset, duration) order: MNE keeps its annotations sorted by onset.
    auto annotations = [&](const std::string& task) {
        std::vector<std::tuple<double, double, std::string>> list;
        for (const auto& a : j[task]["ann"])
            list.emplace_back(a[0].get<double>(), a[1].get<double>(), a[2].get<std::string>());
        // Sorting whole tuples also settles ties in the onset, by duration and then by text, so
        // the expected lists do not depend on the order in which MNE returns equal onsets.
        std::sort(list.begin(), list.end());
        return list;
    };
    // The cues are events of length 0 and one event spans the whole task. The eyes-closed stretch,
    // 40 s to 100 s, is the one simulatedRecord sets.
    const std::vector<std::tuple<double, double, std::string>> background = {
        {0, 40, "eyes open"},    {0, 140, "background"},    {40, 0, "close-eyes cue"},
        {40, 60, "eyes closed"}, {100, 0, "open-eyes cue"}, {100, 40, "eyes open"}};
    EXPECT_EQ(annotations("background"), background);
    // Every scored second with its verdict: the record's Alpha steps 1, 5 and 60, SMR 10, BetaLow 60.
    const std::map<std::string, std::vector<int>> successes = {
        {"rest", {1, 5, 60}}, {"attention", {10}}, {"concentration", {60}}};
    for (const auto& [task, steps] : successes) {
        const auto list = annotations(task);
        // Sixty scored seconds and one event for the whole task. This has to be an ASSERT because
        // the loop below indexes up to 60.
        ASSERT_EQ(list.size(), 61u) << task;
        // The whole-task event (0, 60) sorts after the first second (0, 1) and before the second
        // one (1, 1), so it sits at index 1.
        EXPECT_EQ(list[1], std::make_tuple(0.0, 60.0, task));
        for (int step = 1; step <= 60; ++step) {
            const bool success = std::find(steps.begin(), steps.end(), step) != steps.end();
            // Because of that event step 1 is found at index 0, while step 2 is at index 2 and
            // step 60 at index 60. Onsets count from 0, so step 10 begins at 9 s.
            EXPECT_EQ(list[static_cast<std::size_t>(step == 1 ? 0 : step)],
                      std::make_tuple(step - 1.0, 1.0,
                                      std::string("scored second: ") + (success ? "success" : "no success")))
                << task << " step " << step;
        }
    }
    // The eyes-closed event lies where the simulated subject's alpha is.
    EXPECT_GT(j["alpha_ratio"].get<double>(), 2.0);
}

TEST_F(BidsExport, TheSameRecordAgainChangesNothingAndAMissingFileComesBack) {
    ASSERT_EQ(exportBids(at("dataset") + " " + record("a_zhang.kzi")).exitCode, 0);
    // Taken over the whole test folder, so the pseudonym file and the input records are compared
    // too, not just the dataset.
    const auto before = snapshot(folder_);
    // The record is named twice in one call to cover a repeat within a run of the tool as well as
    // one between runs.
    const ToolRun again =
        exportBids(at("dataset") + " " + record("a_zhang.kzi") + " " + record("a_zhang.kzi"));
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.out.find("already in the dataset as sub-001 ses-20250101 run-1"), std::string::npos)
        << again.out;
    // The times are part of the comparison: writing the same bytes again would fail here.
    EXPECT_EQ(snapshot(folder_), before);

    // The same record under another key deciphers to the same text: still the same run.
    const std::string key = "0123456789abcdef";
    ASSERT_TRUE(writeFileAtomically(folder_ / "records" / "other_key.kzi",
                                    *crypto::AESCrypto::encryptWithKey(texts_["a_zhang.kzi"], key))
                    .ok());
    EXPECT_EQ(testing::runCommand(testing::recordTool() + " --key " + key + " export-bids " + at("dataset") +
                                      " " + record("other_key.kzi"),
                                  folder_)
                  .exitCode,
              0);
    // The newly enciphered input is the one difference allowed, so it is taken out before
    // comparing.
    auto withoutInput = snapshot(folder_);
    withoutInput.erase("records/other_key.kzi");
    EXPECT_EQ(withoutInput, before);

    const fs::path events = "sub-001/ses-20250101/eeg/sub-001_ses-20250101_task-rest_run-1_events.tsv";
    // Read before the file is removed, to be compared with the restored one. The record is already
    // known to the dataset at that point, yet the tool has to write the missing file again.
    const std::string eventsText = readText(events);
    fs::remove(dataset() / events);
    EXPECT_EQ(exportBids(at("dataset") + " " + record("a_zhang.kzi")).exitCode, 0);
    EXPECT_EQ(readText(events), eventsText);
}

// A run whose files were taken out of the dataset keeps its label: the pseudonym file still gives
// it to its record, so a new record of that session gets the next label, not the freed one.
TEST_F(BidsExport, ANewRunNeverTakesTheLabelOfARunTakenOut) {
    ASSERT_EQ(exportBids(at("dataset") + " " + record("a_zhang.kzi") + " " + record("b_zhang.kzi")).exitCode,
              0);
    // Removes the data files of the second run and leaves those of the first, as well as the
    // pseudonym file, in place.
    for (const auto& entry : fs::directory_iterator(dataset() / "sub-001/ses-20250101/eeg"))
        if (entry.path().filename().string().find("_run-2_") != std::string::npos) fs::remove(entry.path());
    // The same name and birthday as kZhang on the same day, so it belongs to the same subject and
    // session.
    const Subject evening{"202501011900", "北京一中|3|2|7|张伟", "20100115", "0", "0"};
    ASSERT_TRUE(writeFileAtomically(folder_ / "records" / "e_zhang.kzi",
                                    crypto::AESCrypto::AESEncrypt128(simulatedRecord(evening, 14, {3})))
                    .ok());
    const ToolRun r = exportBids(at("dataset") + " " + record("e_zhang.kzi"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Runs 1 and 2 both still have rows in the pseudonym file, so the next label is 3 even though
    // the files of run 2 are gone.
    EXPECT_NE(r.out.find("e_zhang.kzi: sub-001 ses-20250101 run-3 written"), std::string::npos) << r.out;
}

// A pseudonym file edited by hand is read with care: a label or run number too large for any run is
// a bad row, refused with its line, and the dataset is left as it was.
TEST_F(BidsExport, APseudonymRowWithNumbersTooLargeIsRefused) {
    ASSERT_EQ(exportBids(at("dataset") + " " + record("a_zhang.kzi")).exitCode, 0);
    const fs::path pseudonyms = folder_ / "dataset.pseudonyms.tsv";
    const std::string mapping = *readWholeFile(pseudonyms, records::testing::kTestFileLimit);
    // One case for the subject label and one for the run number. Twenty nines do not fit into 64
    // bits, whose largest unsigned value is about 1.8e19.
    for (const char* huge : {"sub-99999999999999999999", "99999999999999999999"}) {
        // Each case starts from the untouched mapping, so the two edits never add up.
        std::string edited = mapping;
        const std::size_t row = edited.find('\n') + 1;
        if (std::string_view(huge).starts_with("sub-")) {
            // Seven is the length of "sub-001". The search starts at the row, and the label is not
            // its first cell.
            edited.replace(edited.find("sub-001", row), 7, huge);
        } else {  // the run number, the fourth cell
            std::size_t cell = row;
            // Every pass moves just behind the next tab, so three passes end at the first
            // character of the fourth cell.
            for (int tab = 0; tab < 3; ++tab) cell = edited.find('\t', cell) + 1;
            edited.replace(cell, edited.find('\t', cell) - cell, huge);
        }
        ASSERT_TRUE(writeFileAtomically(pseudonyms, edited).ok());
        // This record has not been exported yet and would become run 2, so a run-2 file would show
        // that the tool had gone on in spite of the bad row.
        const ToolRun r = exportBids(at("dataset") + " " + record("b_zhang.kzi"));
        EXPECT_NE(r.exitCode, 0) << huge;
        EXPECT_NE(r.err.find("line 2 is not a pseudonym row"), std::string::npos) << huge << ": " << r.err;
        EXPECT_FALSE(
            fs::exists(dataset() / "sub-001/ses-20250101/eeg/sub-001_ses-20250101_task-rest_run-2_eeg.edf"))
            << huge;
    }
}

TEST_F(BidsExport, ADamagedRecordIsRefusedWithItsReasonAndNothingOfItIsWritten) {
    std::string damaged = texts_["c_li.kzi"];
    // The replacement is as long as the original and keeps both line breaks, so no line moves and
    // a single layout fault is reported.
    damaged.replace(damaged.find("\nSMR\n"), 5, "\nSMX\n");
    ASSERT_TRUE(
        writeFileAtomically(folder_ / "records" / "c_li.kzi", crypto::AESCrypto::AESEncrypt128(damaged))
            .ok());
    ASSERT_TRUE(writeFileAtomically(folder_ / "records" / "d_garbled.kzi", "not a record").ok());

    const ToolRun r = exportBids(at("dataset") + " " + at("records"));
    // The exit code reports the refusals although the two good records in the folder are still
    // exported.
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find("c_li.kzi refused: 1 layout fault, the first: line 841: "), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("d_garbled.kzi refused: it does not decipher"), std::string::npos) << r.err;
    // The refused child must leave no trace: no subject folder, no participant row and no row in
    // the pseudonym file.
    EXPECT_FALSE(fs::exists(dataset() / "sub-002"));
    EXPECT_EQ(readText("participants.tsv"), "participant_id\tage\tsex\thandedness\nsub-001\t14\tM\tR\n");
    const std::string mapping =
        *readWholeFile(folder_ / "dataset.pseudonyms.tsv", records::testing::kTestFileLimit);
    EXPECT_EQ(mapping.find("李娜"), std::string::npos) << mapping;
    // No temporary file may remain in the dataset after a run with refusals.
    for (const auto& [name, file] : snapshot(dataset()))
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

// A birth date that cannot be the subject's (after the measurement, or more than 120 years before
// it) is kept in the pseudonym file as typed, but no age is made of it.
TEST_F(BidsExport, AnImpossibleBirthDateGivesNoAge) {
    // The records made by SetUp are replaced, so the three subjects below are the only ones and
    // are numbered from 001.
    fs::remove_all(folder_ / "records");
    fs::create_directories(folder_ / "records");
    // Measured on 2025-01-01 this birth date gives 126 years, and the next one lies in the future.
    // The third gives exactly 120 years, the limit, which is still accepted.
    const Subject born1899{"202501010905", "一中|1|1|1|甲", "18990101", "0", "0"};
    const Subject born2030{"202501010905", "一中|1|1|2|乙", "20300101", "1", "0"};
    const Subject born1905{"202501010905", "一中|1|1|3|丙", "1905-01-01", "1", "0"};
    ASSERT_TRUE(writeFileAtomically(folder_ / "records" / "a.kzi",
                                    crypto::AESCrypto::AESEncrypt128(simulatedRecord(born1899, 21, {})))
                    .ok());
    ASSERT_TRUE(writeFileAtomically(folder_ / "records" / "b.kzi",
                                    crypto::AESCrypto::AESEncrypt128(simulatedRecord(born2030, 22, {})))
                    .ok());
    ASSERT_TRUE(writeFileAtomically(folder_ / "records" / "c.kzi",
                                    crypto::AESCrypto::AESEncrypt128(simulatedRecord(born1905, 23, {})))
                    .ok());
    const ToolRun r = exportBids(at("dataset") + " " + at("records"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The two subjects without a usable age keep their label and row, with "n/a" in the age
    // column.
    EXPECT_EQ(readText("participants.tsv"),
              "participant_id\tage\tsex\thandedness\n"
              "sub-001\tn/a\tM\tR\n"
              "sub-002\tn/a\tF\tR\n"
              "sub-003\t120\tF\tR\n");
}

TEST_F(BidsExport, RefusesAFolderItDidNotWriteAndBadUsage) {
    fs::create_directories(folder_ / "other");
    std::ofstream(folder_ / "other" / "notes.txt") << "mine";
    // Exit code 2 stands for wrong usage: no record named, a line frequency of 55, or the option
    // without a value. Code 3 is for input that cannot be exported, here a path that does not
    // exist, and 4 for a dataset folder holding someone else's files.
    const std::pair<std::string, int> cases[] = {
        {at("other") + " " + record("a_zhang.kzi"), 4},  // not empty and no pseudonym file beside it
        {at("dataset"), 2},
        {"--line-frequency 55 " + at("dataset") + " " + record("a_zhang.kzi"), 2},
        {"--line-frequency", 2},
        {at("dataset") + " " + at("empty_folder_that_is_missing"), 3},
    };
    for (const auto& [arguments, code] : cases) {
        const ToolRun r = exportBids(arguments);
        EXPECT_EQ(r.exitCode, code) << arguments;
        EXPECT_FALSE(r.err.empty()) << arguments;
    }
    // The foreign folder still holds its one file, and no pseudonym file has appeared beside it.
    EXPECT_EQ(snapshot(folder_ / "other").size(), 1u);
    EXPECT_FALSE(fs::exists(folder_ / "other.pseudonyms.tsv"));
    EXPECT_FALSE(fs::exists(dataset() / "sub-001"));

    // Uses the same dataset path as the refused calls, so this also shows that those left nothing
    // behind that blocks a proper export.
    const ToolRun sixty = exportBids("--line-frequency 60 " + at("dataset") + " " + record("a_zhang.kzi"));
    ASSERT_EQ(sixty.exitCode, 0) << sixty.err;
    const auto eeg = nlohmann::json::parse(
        readText("sub-001/ses-20250101/eeg/sub-001_ses-20250101_task-background_run-1_eeg.json"));
    EXPECT_EQ(eeg["PowerLineFrequency"], 60);
}

}  // namespace
}  // namespace kzc::records
