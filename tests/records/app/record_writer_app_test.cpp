// The record writer on the measurement controller of the main scene: the record's lines, the
// values handed on to the upload, the cipher, and the file that is never overwritten.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "records_app_fixture.h"

namespace kzc::records_test {
namespace {

// Each test starts with a filled subject, filled buffers and a chosen name, so it changes only
// what it checks and then calls save().
class RecordWriterTest : public RecordsAppTest {
  protected:
    void SetUp() override {
        RecordsAppTest::SetUp();
        fillSubject();
        fillBuffers();
        chooseRecordName("一中_3_2_李明_202501010905.kzi");
    }
    // A fresh measurement's text, as the flow's reset leaves it.
    bool save() {
        // Without this, a test that saves twice would start its second record with the first one's
        // text still in place.
        bdm->plainString.clear();
        return bdm->BasicTestSave();
    }
};

TEST_F(RecordWriterTest, WritesTheWholeRecordAndHandsTheSubjectValuesOn) {
    kzc::CaptureLog log;
    ASSERT_TRUE(save());

    const std::string plain = decipherFile(shell::KZCManager::savePath);
    EXPECT_EQ(plain, bdm->plainString);
    ASSERT_FALSE(plain.empty());
    EXPECT_NE(plain.back(), '\n');
    const auto lines = records::splitLines(plain);
    ASSERT_EQ(lines.size(), 1327u);

    const std::pair<int, std::string> expected[] = {
        {0, "KZ2 Version " + engine->application().version},
        {2, "202501010905"},
        {10, "一中|3|2|7|李明"},
        {30, "3,1,4"},
        {31, "头痛"},
        {36, "N/A"},  // an empty note
        {37, ""},
        {38, "A,0"},
        {40, "B,0"},
        {598, "Alpha"},
        {599, "0.0 0"},  // every verdict false
        {600, ""},
        {601, "A,0"},
        {841, "SMR"},
        {842, "0.0 0"},
        {843, ""},
        {1084, "BetaLow"},
        {1085, "0.0 0"},
        {1086, ""},
        {1323, "A,14750"},
    };
    for (const auto& [line, text] : expected)
        EXPECT_EQ(lines[static_cast<std::size_t>(line)], text) << "line " << line;

    // The last two sample lines are channel 1 and channel 2 of second 319, each read back exactly
    // as written from its own buffer.
    for (const auto& [line, channel] : {std::pair{1324, 0}, std::pair{1326, 1}}) {
        // The buffers run on through all the phases, unlike the marks: second 319 begins at sample
        // 319 * 250 = 79750. Checking its first and last sample shows a line that is shifted or
        // cut short.
        std::vector<double> last(250);
        ASSERT_TRUE(records::parseSamplesLine(lines[static_cast<std::size_t>(line)], last).ok()) << line;
        for (int i : {0, 249})
            EXPECT_NEAR(last[static_cast<std::size_t>(i)], sampleValue(channel, 79750 + i), 1e-12) << line;
    }

    EXPECT_EQ(tsm->info_name, "一中|3|2|7|李明");
    EXPECT_EQ(tsm->info_birth, "20120304");
    EXPECT_EQ(tsm->info_healty, "3,1,4");
    EXPECT_EQ(tsm->info_healty_other, "头痛");
    EXPECT_EQ(player().RecentFile_Name, "一中|3|2|7|李明");
    EXPECT_EQ(player().RecentFile_Date, "202501010905");

    const auto texts = log.texts();
    const auto start = std::find(texts.begin(), texts.end(), "BasicTestSave Start");
    const auto success = std::find(texts.begin(), texts.end(), "Basic Test Save Success");
    ASSERT_NE(start, texts.end());
    EXPECT_LT(start, success);
}

// The three phases share one score array, 60 entries each: alpha from 0, SMR from 60, beta low
// from 120. So smrprotocolArray[1] belongs to score 61 and betalowArray[59] to score 179. A
// block's second line holds the sum of the scores with a true verdict and their count, its third
// line their numbers counted from 1.
TEST_F(RecordWriterTest, ProtocolBlocksPairEachPhaseWithItsOwnScores) {
    bdm->alphaprotocolArray[0] = true;
    bdm->scoreArray[0] = 1.5;
    bdm->smrprotocolArray[1] = true;
    bdm->scoreArray[61] = 2.5;
    bdm->scoreArray[1] = 100;  // an alpha score of a false verdict is not summed
    bdm->betalowArray[59] = true;
    bdm->scoreArray[179] = 4;
    ASSERT_TRUE(save());
    const auto lines = records::splitLines(bdm->plainString);
    EXPECT_EQ(lines[599], "1.5 1");
    EXPECT_EQ(lines[600], "1");
    EXPECT_EQ(lines[842], "2.5 1");
    EXPECT_EQ(lines[843], "2");
    EXPECT_EQ(lines[1085], "4.0 1");
    EXPECT_EQ(lines[1086], "60");
}

TEST_F(RecordWriterTest, ATakenNameGetsTheNextNumberAndTheUploadFollowsIt) {
    const std::string first = shell::KZCManager::savePath;
    writeFile(first, "EARLIER RECORD");

    ASSERT_TRUE(save());
    EXPECT_EQ(readFile(first), "EARLIER RECORD");
    EXPECT_EQ(shell::KZCManager::saveFileName, "一中_3_2_李明_202501010905_2.kzi");
    EXPECT_EQ(shell::KZCManager::savePath, dataFolder + "/一中_3_2_李明_202501010905_2.kzi");
    EXPECT_EQ(decipherFile(shell::KZCManager::savePath), bdm->plainString);

    // The first save moved the name on to _2, so the original is chosen again. Now both it and _2
    // are taken, and the search must go on to _3.
    chooseRecordName("一中_3_2_李明_202501010905.kzi");
    ASSERT_TRUE(save());
    EXPECT_EQ(shell::KZCManager::saveFileName, "一中_3_2_李明_202501010905_3.kzi");
}

// While alive, this process may not grow any file past `bytes`: the next write past it fails with
// EFBIG, as on a full disk, whatever the user's rights (root included).
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // By default SIGXFSZ ends the process. It is ignored before the limit is lowered, so an
        // oversized write returns an error that the writer can handle.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor may
        // raise the soft one again without special rights.
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    // The reverse of the constructor: the limit is lifted before the old handler returns, so no
    // write can meet the limit with the default action in force.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    // A copy would restore the limit and the handler a second time, perhaps while another object
    // still needs them.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST_F(RecordWriterTest, AFailedWriteLeavesNothingAndReportsFalse) {
    const std::string full = dataFolder + "/full";
    fs::create_directories(full);
    const std::string notAFolder = dataFolder + "/plain-file";
    writeFile(notAFolder, "x");

    // Failures at different stages: the first path can be opened but the data does not fit, while
    // the other two have no usable folder to write into.
    struct Case {
        const char* what;
        std::string path;
        bool diskFull;
    } cases[] = {
        {"the disk fills during the write", full + "/a_1_2_N_202501010905.kzi", true},
        {"a folder in the path is a file", notAFolder + "/a_1_2_N_202501010905.kzi", false},
        {"missing folder", dataFolder + "/missing/a_1_2_N_202501010905.kzi", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shell::KZCManager::savePath = c.path;
        kzc::CaptureLog log;
        std::optional<FileSizeLimit> limit;
        if (c.diskFull) limit.emplace(64 * 1024);  // the record is megabytes long
        EXPECT_FALSE(save());
        // Lifted before the checks, so that the test's own output is not held to 64 KiB.
        limit.reset();
        EXPECT_TRUE(log.contains("BasicTestSave failed"));
        EXPECT_FALSE(log.contains("Basic Test Save Success"));
        // A failed save must not move on to another name, as a save onto a taken name does.
        EXPECT_EQ(shell::KZCManager::savePath, c.path);
    }
    EXPECT_TRUE(fs::is_empty(full)) << "a half-written temporary file was left behind";
    EXPECT_EQ(readFile(notAFolder), "x");
}

TEST_F(RecordWriterTest, TheRecordDeciphersWithTheOpensslCommandLine) {
    ASSERT_TRUE(save());
    std::string hex;
    // The unsigned type matters: a negative char would be widened and printed as more than two
    // digits. The buffer holds two digits and the closing null.
    for (unsigned char c : crypto::AESCrypto::KEY()) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", c);
        hex += two;
    }
    const std::string out = dataFolder + "/plain.txt";
    // An independent reader of the format: AES-128 in CBC mode, with the text in base64 on a
    // single line (-a -A).
    const std::string command = "openssl enc -d -aes-128-cbc -a -A -K " + hex + " -iv " + hex + " -in '" +
                                shell::KZCManager::savePath + "' -out '" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // Compared inside EXPECT_TRUE, so a mismatch does not print two whole records.
    EXPECT_TRUE(readFile(out) == bdm->plainString);
}

}  // namespace
}  // namespace kzc::records_test
