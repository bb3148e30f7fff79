// The record tool run as a program: its commands, exit codes and the EDF+ export read back by
// an independent reader (MNE-Python).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/crypto/aes_crypto.h"
#include "record_fixture.h"
#include "records/record_format.h"
#include "tool_run.h"

namespace kzc::records {
namespace {
namespace fs = std::filesystem;

using testing::ToolRun;

// Runs the tool on files in one folder shared by the suite. Tests add files under their own names
// and leave good.kzi unchanged, because the others rely on it.
class RecordTool : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder = new fs::path(fs::temp_directory_path() / ("kzc_record_tool_" + std::to_string(::getpid())));
        fs::create_directories(*folder);
        measurement = new testing::SampleMeasurement();
        // Fields and verdicts are changed before text() is called, so that the file and the
        // expected text agree. Alpha gets steps 1 and 5, BetaLow step 60.
        measurement->fields.examinee = "S|3|2|7|N";
        for (int j : {0, 4}) measurement->alpha[j] = true;
        measurement->betalow[59] = true;
        text = new std::string(measurement->text());
        ASSERT_TRUE(writeFileAtomically(*folder / "good.kzi", crypto::AESCrypto::AESEncrypt128(*text)).ok());
    }
    static void TearDownTestSuite() {
        // The folder on disk goes first, while the pointer to its path is still valid.
        fs::remove_all(*folder);
        delete folder;
        delete measurement;
        delete text;
    }

    static ToolRun run(const std::string& arguments) {
        return testing::runCommand(testing::recordTool() + " " + arguments, *folder);
    }
    // Gives an empty string on failure, so a missing file shows up as a mismatch.
    static std::string read(const fs::path& p) {
        auto r = readWholeFile(p, kRecordFileLimit);
        return r.ok() ? *r : "";
    }
    static std::string path(const std::string& name) { return (*folder / name).string(); }

    static fs::path* folder;
    static testing::SampleMeasurement* measurement;
    static std::string* text;
};
fs::path* RecordTool::folder = nullptr;
testing::SampleMeasurement* RecordTool::measurement = nullptr;
std::string* RecordTool::text = nullptr;

TEST_F(RecordTool, DecryptPrintsTheExactText) {
    const ToolRun r = run("decrypt " + path("good.kzi"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The tool may add nothing, not even a final line end. Compared as a bool to keep the whole
    // text out of a failure report.
    EXPECT_TRUE(r.out == *text);
    // Any enciphered text, a result file as well.
    ASSERT_TRUE(writeFileAtomically(*folder / "r.kzf", crypto::AESCrypto::AESEncrypt128("结果\n1,2")).ok());
    // This text has no record layout at all, so decrypt must not check for one.
    EXPECT_EQ(run("decrypt " + path("r.kzf")).out, "结果\n1,2");
}

TEST_F(RecordTool, VerifyExitCodeAndFaultLines) {
    const ToolRun good = run("verify " + path("good.kzi"));
    EXPECT_EQ(good.exitCode, 0) << good.out << good.err;

    std::string broken = *text;
    // The line ends around the pattern tie it to a whole line. Both replacements keep the length,
    // so no other line moves.
    broken.replace(broken.find("\nAlpha\n"), 7, "\nalpha\n");
    broken.replace(broken.find("\nA,250\n"), 7, "\nA,251\n");
    ASSERT_TRUE(writeFileAtomically(*folder / "broken.kzi", crypto::AESCrypto::AESEncrypt128(broken)).ok());
    const ToolRun bad = run("verify " + path("broken.kzi"));
    EXPECT_EQ(bad.exitCode, 1);
    // The first "A,250" is the head of second 1, at 38 + 4 = 42. The verify command prints its
    // faults to standard output.
    EXPECT_NE(bad.out.find("line 42: "), std::string::npos) << bad.out;
    EXPECT_NE(bad.out.find("line 598: "), std::string::npos) << bad.out;
}

TEST_F(RecordTool, BadInputAndUsage) {
    std::ofstream(*folder / "plain.kzi") << "KZ2 Version 1.0.3\nDate:";
    // Code 2 stands for wrong usage, 3 for input that cannot be read or deciphered, and 4 for
    // output that cannot be written. A key of the wrong length counts as usage, while a
    // well-formed but different key fails on the file.
    const std::pair<std::string, int> cases[] = {
        {"decrypt " + path("plain.kzi"), 3},
        {"info " + path("missing.kzi"), 3},
        {"--key 0123456789abcdef verify " + path("good.kzi"), 3},  // another key
        {"--key short decrypt " + path("good.kzi"), 2},
        {"--key", 2},
        {"", 2},
        {"frobnicate " + path("good.kzi"), 2},
        {"export-edf " + path("good.kzi"), 2},
        {"export-edf " + path("good.kzi") + " " + path("no/such/folder/x.edf"), 4},
    };
    for (const auto& [arguments, code] : cases) {
        const ToolRun r = run(arguments);
        EXPECT_EQ(r.exitCode, code) << arguments;
        EXPECT_FALSE(r.err.empty()) << arguments;
        // Messages belong on standard error, so that a caller who redirects the output does not
        // take them for data.
        EXPECT_TRUE(r.out.empty()) << arguments;
    }
    // The export must not create missing folders for its target.
    EXPECT_FALSE(fs::exists(*folder / "no"));
}

TEST_F(RecordTool, ARecordWithWhitespaceAroundItsTextOpensAndAStrayCharacterDoesNot) {
    const std::string cipher = *readWholeFile(*folder / "good.kzi", kRecordFileLimit);
    // Blanks and line ends around the Base64 text are accepted. Refused are a character outside
    // the alphabet, one padding sign too many, and a text cut by one character, whose length is
    // then no multiple of four.
    const std::pair<std::string, int> cases[] = {
        {cipher + "\n", 0},  {cipher + "\r\n", 0}, {" \t" + cipher + "\n\n", 0},
        {cipher + "!\n", 3}, {cipher + "=\n", 3},  {cipher.substr(0, cipher.size() - 1) + "\n", 3},
    };
    for (const auto& [bytes, code] : cases) {
        ASSERT_TRUE(writeFileAtomically(*folder / "edited.kzi", bytes).ok());
        const ToolRun r = run("decrypt " + path("edited.kzi"));
        EXPECT_EQ(r.exitCode, code) << r.err;
        if (code == 0) {
            EXPECT_TRUE(r.out == *text);
        }
    }
}

TEST_F(RecordTool, InfoAndExportRefuseWhatVerifyRefuses) {
    // Changes the first occurrence only. If the pattern is absent, replace throws for the position
    // npos, so a case cannot go on with an undamaged text by mistake.
    auto with = [&](const std::string& from, const std::string& to) {
        std::string t = *text;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    // The line after "A,250" holds the first second's 250 samples of channel A.
    const auto samples = text->find("\nA,250\n") + 7;
    const auto samplesEnd = text->find('\n', samples);
    std::string huge = *text;
    // 1999999 commas separate 2000000 empty fields, and the message must still give that full
    // count.
    huge.replace(samples, samplesEnd - samples, std::string(2'000'000 - 1, ','));
    const std::pair<std::string, std::string> faulty[] = {
        {with("\nA,250\n", "\nA,251\n"), "line 42: "},
        {with(text->substr(samples, samplesEnd - samples),
              text->substr(samples, samplesEnd - samples) + ",0.0000000000000"),
         "expected 250 values, found 251"},
        {huge, "expected 250 values, found 2000000"},
        {with("KZ2 Version", "KZ3 Version"), "line 0: "},
    };
    // Both commands must stop with the same code as verify, name the fault on standard error and
    // print nothing else.
    for (const auto& [plain, message] : faulty) {
        SCOPED_TRACE(message);
        ASSERT_TRUE(
            writeFileAtomically(*folder / "faulty.kzi", crypto::AESCrypto::AESEncrypt128(plain)).ok());
        for (const std::string command : {"info ", "export-edf "}) {
            // Only the export takes a target path, and after the refusal no such file may exist.
            const std::string extra = command == "info " ? "" : " " + path("faulty.edf");
            const ToolRun r = run(command + path("faulty.kzi") + extra);
            EXPECT_EQ(r.exitCode, 1) << command << r.err;
            EXPECT_NE(r.err.find(message), std::string::npos) << command << r.err;
            EXPECT_TRUE(r.out.empty()) << command;
        }
        EXPECT_FALSE(fs::exists(*folder / "faulty.edf"));
    }
    // A file without end is refused with a message, not read until memory runs out.
    const ToolRun endless = run("info /dev/zero");
    // The device reports no useful size in advance, so the limit has to act on the bytes actually
    // read.
    EXPECT_EQ(endless.exitCode, 3);
    EXPECT_NE(endless.err.find("larger than"), std::string::npos) << endless.err;
}

TEST_F(RecordTool, InfoSummarisesHeaderProtocolsAndStretches) {
    const ToolRun r = run("info " + path("good.kzi"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The Alpha sum comes from steps 1 and 5 with the scores 0.5 and 1.5.
    for (std::string_view part :
         {"Subject: S|3|2|7|N", "Note: N/A", "Alpha: 2 of 60 steps successful, score sum 2.0",
          "SMR: 0 of 60 steps successful, score sum 0.0", "BetaLow: 1 of 60",
          "A eyes closed (40-100 s): min ", "B concentration (260-320 s)"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
}

using testing::python;

TEST_F(RecordTool, EdfExportReadsBackInMne) {
    if (!testing::pythonHasMne()) GTEST_SKIP() << "python3-mne is not installed";
    const std::string edf = path("good.edf");
    const ToolRun exported = run("export-edf " + path("good.kzi") + " " + edf);
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_NE(exported.out.find("resolution"), std::string::npos);

    // The record's samples for the reader to compare against, as float64 (channel 1, then 2).
    {
        // The inner block closes the file before the script reads it; otherwise the last samples
        // could still be in the buffer.
        std::ofstream expected(*folder / "expected.f64", std::ios::binary);
        expected.write(reinterpret_cast<const char*>(measurement->ch1.data()), 80000 * sizeof(double));
        expected.write(reinterpret_cast<const char*>(measurement->ch2.data()), 80000 * sizeof(double));
    }
    // MNE returns volts, hence the factor 1e6 to get microvolts like the record. The script prints
    // one JSON object and nothing else, because its whole output is parsed below.
    const std::string script = R"(
import json, sys, numpy as np, mne
raw = mne.io.read_raw_edf(sys.argv[1], preload=True, verbose='error')
data = raw.get_data() * 1e6
expected = np.fromfile(sys.argv[2], dtype=np.float64).reshape(2, -1)
print(json.dumps({
  'names': raw.ch_names, 'sfreq': raw.info['sfreq'], 'n_times': int(raw.n_times),
  'err': [float(np.max(np.abs(data[c] - expected[c]))) for c in range(2)],
  'meas_date': raw.info['meas_date'].strftime('%Y-%m-%d %H:%M'),
  'ann': [[float(a['onset']), float(a['duration']), a['description']] for a in raw.annotations]}))
)";
    std::ofstream(*folder / "read.py") << script;
    // Error output goes into the same file, so a failed script shows its traceback in the
    // assertion. The helper needs its class name here, since the variable being initialised is
    // also called read.
    const ToolRun read = [&] {
        const fs::path out = *folder / "mne.json";
        const std::string command = python() + " " + path("read.py") + " " + edf + " " +
                                    path("expected.f64") + " > " + out.string() + " 2>&1";
        const int status = std::system(command.c_str());
        // A script ended by a signal has no exit code and is reported as -1.
        return ToolRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, RecordTool::read(out), ""};
    }();
    ASSERT_EQ(read.exitCode, 0) << read.out;
    const auto j = nlohmann::json::parse(read.out);
    EXPECT_EQ(j["names"].size(), 2u);
    EXPECT_EQ(j["sfreq"].get<double>(), 250.0);
    EXPECT_EQ(j["n_times"].get<int>(), 80000);  // 320 s
    EXPECT_EQ(j["meas_date"].get<std::string>(), "2025-01-01 09:05");
    // Channel ranges are the largest magnitude rounded up to whole µV over 65535 steps.
    const double resolution[2] = {2 * 41.0 / 65535, 2 * 26.0 / 65535};
    // Channel 1 peaks just above 40, which gives a range of 41 and a step of 82 / 65535, about
    // 0.00125. Rounding may be wrong by half a step, while cutting off could miss by almost a
    // whole one.
    for (int c = 0; c < 2; ++c) {
        EXPECT_LE(j["err"][c].get<double>(), resolution[c]) << c;
        EXPECT_LE(j["err"][c].get<double>(), resolution[c] / 2 + 1e-9) << "rounded, not truncated: " << c;
    }

    std::vector<std::tuple<double, double, std::string>> annotations;
    for (const auto& a : j["ann"])
        annotations.emplace_back(a[0].get<double>(), a[1].get<double>(), a[2].get<std::string>());
    // A step's onset is the start of its stretch plus its index: Alpha step 5 is at 140 + 4 = 144,
    // and BetaLow step 60 at 260 + 59 = 319.
    const std::vector<std::tuple<double, double, std::string>> expectedAnnotations = {
        {0, 40, "eyes open 1"}, {40, 60, "eyes closed"},    {100, 40, "eyes open 2"},
        {140, 60, "rest"},      {140, 1, "Alpha step 1"},   {144, 1, "Alpha step 5"},
        {200, 60, "attention"}, {260, 60, "concentration"}, {319, 1, "BetaLow step 60"},
    };
    // Two entries start at 140 s, so both lists are sorted and the order in the file does not
    // matter.
    std::sort(annotations.begin(), annotations.end());
    auto sorted = expectedAnnotations;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(annotations, sorted);
}

}  // namespace
}  // namespace kzc::records
