// The stored-record display on the measurement controller of the main scene: both record
// layouts, the buffers and window after drawing, files that stop it, and taking it down.
#include "display/surface_chart.h"
#include "platform/native/vesperdsp_library.h"
#include "records_app_fixture.h"

namespace kzc::records_test {
namespace {

// Lies far outside the range of sampleValue, roughly -10.3 to 12.6, so a sample that still equals
// it has not been written.
constexpr double kSentinel = 1234.5;

class StoredRecordDisplayTest : public RecordsAppTest {
  protected:
    void SetUp() override {
        // The base must run first: it loads the scene and sets bdm, whose four buffers are then
        // marked.
        RecordsAppTest::SetUp();
        std::fill(bdm->ch1Array.begin(), bdm->ch1Array.end(), kSentinel);
        std::fill(bdm->ch2Array.begin(), bdm->ch2Array.end(), kSentinel);
        std::fill(bdm->ch1_3DFFTArray.begin(), bdm->ch1_3DFFTArray.end(), kSentinel);
        std::fill(bdm->ch2_3DFFTArray.begin(), bdm->ch2_3DFFTArray.end(), kSentinel);
    }
    // The index is the channel, 0 or 1, as for the sample buffers.
    display::SurfaceChart& chart(int i) const {
        return *bdm->surfaceCharts[static_cast<std::size_t>(i)].get();
    }
};

TEST_F(StoredRecordDisplayTest, BothLayoutsFillTheBuffersFromTheirFirstRowLine) {
    // The expected spectra come from the native library itself, so the test stops here if it
    // cannot be loaded.
    auto dsp = native::Vesperdsp::get();
    ASSERT_TRUE(dsp.ok()) << dsp.error();
    const std::pair<const char*, std::string> layouts[] = {{"current", recordText()},
                                                           {"KZ Test 2.0", oldLayoutText()}};
    for (const auto& [what, plain] : layouts) {
        SCOPED_TRACE(what);
        // Four distinct values that drawing must leave alone; they are compared again below. They
        // are set in each pass because closing at the end of the pass resets them.
        bdm->currentIndex = 7;
        bdm->FFT3DcurrentIndex = 8;
        bdm->count = 9;
        bdm->FFT3DViewPortWidth = 1860;
        bdm->Draw3DFFTGraph(crypto::AESCrypto::AESEncrypt128(plain));

        EXPECT_FALSE(errorShown());
        for (int ch = 0; ch < 2; ++ch) {
            const auto& samples = ch == 0 ? bdm->ch1Array : bdm->ch2Array;
            const auto& spectra = ch == 0 ? bdm->ch1_3DFFTArray : bdm->ch2_3DFFTArray;
            // 249 and 250 lie on either side of the first second's end, and 34999 is the last
            // sample of 140 seconds × 250. The tolerance allows for the trip through decimal text.
            for (int i : {0, 249, 250, 34999})
                EXPECT_NEAR(samples[static_cast<std::size_t>(i)], sampleValue(ch, i), 1e-12);
            // The record has samples beyond 140 seconds, but drawing stops there, so the next
            // entry keeps its mark.
            EXPECT_EQ(samples[35000], kSentinel);
            // Spectra of the blocks as read back: seconds 0, 77 and 139.
            for (int second : {0, 77, 139}) {
                // Second 77, for example, is samples 19250 to 19499, and its 31 bins start at 31 ×
                // 77 = 2387. The copy gives the library a writable block without exposing the
                // buffer.
                std::vector<double> block(samples.begin() + 250 * second,
                                          samples.begin() + 250 * (second + 1));
                const double* bins = (*dsp)->fft(block.data());
                for (int b : {0, 10, 30})
                    EXPECT_DOUBLE_EQ(spectra[static_cast<std::size_t>(31 * second + b)], bins[b])
                        << second << "/" << b;
            }
            // 140 seconds × 31 bins = 4340, so this is the first entry after the drawn spectra;
            // the left edge of the window below takes the same number.
            EXPECT_EQ(spectra[4340], kSentinel);
        }
        EXPECT_EQ(bdm->FFT3DViewPortLeft, 4340);
        EXPECT_EQ(bdm->currentIndex, 7);
        EXPECT_EQ(bdm->FFT3DcurrentIndex, 8);
        EXPECT_EQ(bdm->count, 9);
        EXPECT_EQ(bdm->FFT3DViewPortWidth, 1860);
        EXPECT_EQ(chart(0).columns(), 140);
        EXPECT_EQ(chart(1).columns(), 140);
        EXPECT_TRUE(object("FFT3dBox")->activeSelf());
        EXPECT_TRUE(object("LabelManager")->activeSelf());
        EXPECT_TRUE(object("TimeLabelManager")->activeSelf());
        // Closing empties the charts and sets the left edge back to 0, so those checks cannot pass
        // in the second round on what the first one drew.
        bdm->CloseLoaded3DFFTGraph();
    }
}

TEST_F(StoredRecordDisplayTest, ABrokenRecordDrawsNothingAndShowsTheProblem) {
    const std::string good = recordText();
    const auto lines = records::splitLines(good);
    // Joins the first upTo lines again with line `at` replaced, which covers both a changed line
    // and a cut record.
    auto joinWith = [&](std::size_t at, const std::string& replacement, std::size_t upTo) {
        std::string out;
        for (std::size_t i = 0; i < upTo; ++i) {
            if (i) out += '\n';
            out += i == at ? replacement : std::string(lines[i]);
        }
        return out;
    };
    std::string shortValues = std::string(lines[597]);
    shortValues.resize(shortValues.rfind(','));  // 249 values in the last row line used
    const std::pair<const char*, std::string> cases[] = {
        {"not a cipher", "plain text, not Base64"},
        {"ends at second 139", joinWith(0, std::string(lines[0]), 597)},
        {"a value that is not a number", joinWith(39, "1.0,x,3.0", lines.size())},
        {"a row with 249 values", joinWith(597, shortValues, lines.size())},
    };
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        // Hidden before each case, so that a visible dialog can only come from the call under
        // test.
        engine->find("ErrorMsgDialog")->setActive(false);
        const std::string file =
            std::string(what) == "not a cipher" ? text : crypto::AESCrypto::AESEncrypt128(text);
        bdm->Draw3DFFTGraph(file);
        EXPECT_TRUE(errorShown());
        EXPECT_EQ(errorText(), "文件有问题");
        // Entry 0 must stay marked even where the fault sits in the last row line, after 139 good
        // seconds: a record is checked completely before any buffer changes.
        EXPECT_EQ(bdm->ch1Array[0], kSentinel);
        EXPECT_EQ(bdm->ch2_3DFFTArray[0], kSentinel);
        EXPECT_EQ(bdm->FFT3DViewPortLeft, 0);
        EXPECT_EQ(chart(0).columns(), 0);
    }
}

TEST_F(StoredRecordDisplayTest, ClosingResetsTheWindowToTheStoredWidthAndKeepsTheBuffers) {
    bdm->Draw3DFFTGraph(crypto::AESCrypto::AESEncrypt128(recordText()));
    ASSERT_EQ(chart(0).columns(), 140);
    // A nonzero value makes the reset visible. FFT3DViewPortLeft needs none, because drawing has
    // already moved it.
    bdm->currentIndex = bdm->FFT3DcurrentIndex = bdm->totalCount = bdm->count = 5;
    bdm->scopeStartTime = bdm->scopeEndTime = bdm->BandcurrentIndex = 5;
    bdm->alphaprotocolIndex = 5;

    bdm->CloseLoaded3DFFTGraph();
    EXPECT_EQ(bdm->FFT3DViewPortWidth, 3600);
    for (int v : {bdm->currentIndex, bdm->FFT3DcurrentIndex, bdm->totalCount, bdm->count,
                  bdm->FFT3DViewPortLeft, bdm->scopeStartTime, bdm->scopeEndTime, bdm->BandcurrentIndex})
        EXPECT_EQ(v, 0);
    // The one value set to 5 above that closing must not reset.
    EXPECT_EQ(bdm->alphaprotocolIndex, 5);
    EXPECT_EQ(chart(0).columns(), 0);
    EXPECT_EQ(chart(1).columns(), 0);
    EXPECT_FALSE(object("FFTBlankTitlebar")->activeSelf());
    // Closing clears the charts but not the buffers: the last drawn sample is still there.
    EXPECT_NEAR(bdm->ch1Array[34999], sampleValue(0, 34999), 1e-12);
}

TEST_F(StoredRecordDisplayTest, TheViewPanelDrawsTheSelectedFileAndClosesBackToTheFirstPage) {
    const std::string path = storeRecord(dataFolder + "/v.kzi", recordText());
    // The order matters: the dialog has to be open before an entry can be selected, and submitting
    // hands over the selected entry.
    picker->ShowLoadDialog({});
    picker->selectEntry(path);
    picker->pressSubmit();  // the popup opens
    ASSERT_TRUE(object("FileOpenPopUp")->activeSelf());
    // The button is reached by child positions, so a change of order inside the popup breaks this
    // line. A click that is not accepted also fails the test.
    ASSERT_TRUE(
        object("FileOpenPopUp")->child(1)->child(2)->child(2)->getComponent<engine::Button>()->click());

    EXPECT_FALSE(object("FileOpenPopUp")->activeSelf());
    // Asks for the whole chain of parents, unlike activeSelf, so the panel must really be on view.
    EXPECT_TRUE(object("RecordViewPanel")->activeInHierarchy());
    EXPECT_EQ(chart(0).columns(), 140);
    EXPECT_NEAR(bdm->ch2Array[100], sampleValue(1, 100), 1e-12);

    ASSERT_TRUE(object("RecordViewPanel")->find("CloseButton")->getComponent<engine::Button>()->click());
    EXPECT_EQ(chart(0).columns(), 0);
    EXPECT_FALSE(object("MeasureWindow")->activeSelf());
    EXPECT_TRUE(object("MainWindow")->activeSelf());
}

}  // namespace
}  // namespace kzc::records_test
