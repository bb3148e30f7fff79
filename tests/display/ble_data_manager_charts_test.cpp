// BLEDataManager's chart operations on the controller's own buffers and window fields.
#include <gtest/gtest.h>

#include "../support/app_statics.h"
#include "display_world.h"
#include "measurement/ble_data_manager.h"
#include "platform/base/debug_log.h"

namespace kzc::measurement {
namespace {

// Wires a controller by hand to the charts, grid and labels of a test world. A test sets the
// window fields, calls one chart operation and reads the outcome from the meshes, lines and
// labels.
class BleChartsTest : public kzc::testing::AppStaticsTest {
  protected:
    void SetUp() override {
        AppStaticsTest::SetUp();  // no headset stream
        // A detached controller: no lifecycle runs, the fields are set here.
        holder = std::make_shared<engine::Object>("BLEDataManager");
        m = &holder->addComponent<BLEDataManager>();
        m->ch1_3DFFTArray.assign(BLEDataManager::FFT3DSampleSize, 0);
        m->ch2_3DFFTArray.assign(BLEDataManager::FFT3DSampleSize, 0);
        m->surfaceCharts = {w.ch1, w.ch2};
        m->gridManager = w.grid;
        m->timeGridManager = w.labels;
        // Channel 1 climbs by 0.25 a second and is flat across the 31 bins, so a height tells its
        // second: 17.25 is second 69. Channel 2 stays at 1 except for a spike of 75 in second 5.
        for (int s = 0; s < 140; ++s) {
            for (int b = 0; b < 31; ++b) {
                m->ch1_3DFFTArray[static_cast<std::size_t>(31 * s + b)] = s * 0.25;
                m->ch2_3DFFTArray[static_cast<std::size_t>(31 * s + b)] = s == 5 ? 75.0 : 1.0;
            }
        }
    }

    // Declared before holder and so destroyed after it: the controller goes away before the charts
    // and grid it refers to.
    testing::DisplayWorld w{"ble-charts"};
    std::shared_ptr<engine::Object> holder;
    BLEDataManager* m = nullptr;
};

TEST_F(BleChartsTest, LiveChartShowsTheLastSixtySeconds) {
    // 2170 is 31 × 70, a window that ends after second 69. Its sixty columns cover seconds 10 to
    // 69 with the newest at column 0, hence 69 for the first vertex and 10 for vertex 59.
    m->FFT3DViewPortLeft = 2170;
    m->FFT3DcurrentIndex = 2170;
    m->draw3DFFTChart();
    EXPECT_EQ(w.ch1->columns(), 60);
    EXPECT_EQ(w.ch1->mesh->vertices[0].y, 0.2f * static_cast<float>(69 * 0.25));
    EXPECT_EQ(w.ch1->mesh->vertices[59].y, 0.2f * static_cast<float>(10 * 0.25));
    EXPECT_EQ(w.labelsOf(1).size(), 7u);  // T = 70
    EXPECT_EQ(w.lines().size(), 2u * (2 + 6 + 6 + 7));
}

TEST_F(BleChartsTest, UnsetWindowFallsBackToTheWritePosition) {
    m->FFT3DViewPortLeft = 0;
    // 217 values are seven whole seconds, 0 to 6. With the newest first, second 5 lands in column
    // 1.
    m->FFT3DcurrentIndex = 31 * 7;
    m->draw3DFFTChart();
    EXPECT_EQ(w.ch1->columns(), 7);
    EXPECT_EQ(w.ch2->mesh->vertices[1].y, 9.8f);  // second 5 holds 75: drawn as 49
    EXPECT_EQ(w.labelsOf(2).size(), 0u);          // T = 0 (the window's end was 0)
}

TEST_F(BleChartsTest, StoredRecordChartSpansAHundredFortySeconds) {
    m->FFT3DViewPortLeft = 4340;
    m->draw3DFFT140Chart();
    EXPECT_EQ(w.ch1->columns(), 140);
    EXPECT_EQ(w.ch1->mesh->vertices[139].y, 0.f);
    EXPECT_EQ(w.labelsOf(1).size(), 14u);
    EXPECT_EQ(w.labelsOf(2).back()->transform.localPosition.x, -500);
}

TEST_F(BleChartsTest, CloseResetsTheWindowAndTakesTheDisplayDown) {
    m->FFT3DViewPortLeft = 2170;
    m->draw3DFFTChart();
    // Nonzero marks, so that a field the close leaves alone shows up below.
    m->currentIndex = m->FFT3DcurrentIndex = m->totalCount = m->count = 9;
    m->FFT3DViewPortWidth = 3600;
    m->scopeStartTime = m->scopeEndTime = m->BandcurrentIndex = 9;
    m->alphaprotocolIndex = 9;

    kzc::CaptureLog log;
    m->Close3DFFTGraph();
    EXPECT_TRUE(log.contains("Close3DFFTGraph"));
    for (int v : {m->currentIndex, m->FFT3DcurrentIndex, m->totalCount, m->count, m->FFT3DViewPortLeft,
                  m->scopeStartTime, m->scopeEndTime, m->BandcurrentIndex}) {
        EXPECT_EQ(v, 0);
    }
    // The width goes back to 60 seconds of 31 values, not to zero.
    EXPECT_EQ(m->FFT3DViewPortWidth, 1860);
    EXPECT_EQ(m->alphaprotocolIndex, 9);  // not part of the chart's state
    EXPECT_TRUE(w.lines().empty());
    EXPECT_TRUE(w.labelsOf(1).empty());
    EXPECT_TRUE(w.ch1->mesh->empty());
    EXPECT_TRUE(w.ch2->mesh->empty());
}

}  // namespace
}  // namespace kzc::measurement
