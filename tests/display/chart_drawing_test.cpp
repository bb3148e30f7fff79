/*
 * Tests the path from a flat sample buffer to the drawn spectrum charts. liveChartWindow picks an
 * index range, appendLimited copies that range while capping its values, and drawSpectrumCharts
 * passes both channels to the surfaces and rebuilds grid and labels. Samples lie 31 to a second
 * with the oldest second first, while the drawn columns run from newest to oldest. An empty window
 * leaves the surfaces alone but still rebuilds the grids.
 */
#include "display/chart_drawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "display_world.h"

namespace kzc::display {
namespace {

TEST(LiveChartWindow, EndStartAndTheUnsetEnd) {
    struct Case {
        int left, width, current;
        int start, end;
    };
    // The start is the end minus the width, held at 0: 1891 - 1860 gives 31, while 620 - 1860
    // would be negative and gives 0. A left value of 0 means the end is unset, and the write
    // position then replaces it only up to 310.
    const Case cases[] = {
        {2170, 1860, 2170, 310, 2170},  // 70 s: the last 60 seconds
        {1891, 1860, 0, 31, 1891},      // the first second past 60 scrolls
        {1860, 1860, 0, 0, 1860},       // exactly 60 s: from the start
        {620, 1860, 9999, 0, 620},      // the end is set: the write position is not read
        {0, 1860, 310, 0, 310},         // unset end: the write position below 311
        {0, 1860, 311, 0, 0},          {0, 1860, 0, 0, 0},
        {4340, 3600, 0, 740, 4340},  // a stored record's width
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.left << "/" << c.width << "/" << c.current);
        const ChartWindow w = liveChartWindow(c.left, c.width, c.current);
        EXPECT_EQ(w.start, c.start);
        EXPECT_EQ(w.end, c.end);
    }
}

TEST(AppendLimited, ValuesAtOrAboveFiftyAndNaNBecome49) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN needs its own attention here, because a plain test for values of 50 or more is false for
    // it and would let it through.
    const std::vector<double> in{60, 49.5, 50, 49.999, nan, -3, std::numeric_limits<double>::infinity()};
    std::vector<double> out;
    appendLimited(in, {0, static_cast<int>(in.size())}, out);
    EXPECT_EQ(out, (std::vector<double>{49, 49.5, 49, 49.999, 49, -3, 49}));
    // A window reaching past the buffer is kept inside it.
    out.clear();
    // The range -5 to 100 is cut to 0 to 7, so each of the seven inputs is copied once.
    appendLimited(in, {-5, 100}, out);
    EXPECT_EQ(out.size(), in.size());
}

class ChartDrawingTest : public ::testing::Test {
  protected:
    testing::DisplayWorld w{"drawing"};
    // 9920 values hold 320 seconds of 31 bins, more than the windows used here reach.
    std::vector<double> ch1 = std::vector<double>(9920), ch2 = std::vector<double>(9920);
    ChartScratch scratch;
    ChartTargets targets{w.ch1, w.ch2, w.grid, w.labels};

    void draw(ChartWindow window, int seconds) {
        // Seconds is passed apart from the window because the time axis covers the whole
        // recording, while the window may hold just its last part.
        drawSpectrumCharts(targets, ch1, ch2, window, seconds, 0, 0, scratch);
    }
};

TEST_F(ChartDrawingTest, HeightsOfLimitedValues) {
    // Second 0 holds 60 in every bin, second 1 holds 49.5.
    std::fill(ch1.begin(), ch1.begin() + 31, 60.0);
    std::fill(ch1.begin() + 31, ch1.begin() + 62, 49.5);
    std::fill(ch2.begin(), ch2.begin() + 62, std::numeric_limits<double>::quiet_NaN());
    draw({0, 62}, 2);
    const auto& v1 = w.ch1->mesh->vertices;
    // 60 is capped to 49, and 49 * 0.2 gives 9.8. The newer second's 49.5 is under the limit and
    // keeps its height of 9.9, so a capped value can be drawn lower than an uncapped one.
    EXPECT_EQ(v1[1].y, 9.8f);        // x = 1: the older second
    EXPECT_FLOAT_EQ(v1[0].y, 9.9f);  // x = 0: the newest
    EXPECT_EQ(w.ch2->mesh->vertices[0].y, 9.8f);
}

TEST_F(ChartDrawingTest, SeventySecondsShowSecondsTenToSixtyNine) {
    for (int s = 0; s < 70; ++s) {
        for (int b = 0; b < 31; ++b) {
            ch1[static_cast<std::size_t>(31 * s + b)] = s * 0.5;
            ch2[static_cast<std::size_t>(31 * s + b)] = s * 0.25;
        }
    }
    // The window is 310 to 2170, which is seconds 10 to 69. Its end divided by 31 gives 70 seconds
    // for the axis, although 60 columns are drawn.
    const ChartWindow window = liveChartWindow(2170, 1860, 2170);
    draw(window, window.end / 31);
    EXPECT_EQ(w.ch1->columns(), 60);
    const auto& v = w.ch1->mesh->vertices;
    EXPECT_EQ(v[0].y, 0.2f * static_cast<float>(69 * 0.5));   // newest at x = 0
    EXPECT_EQ(v[59].y, 0.2f * static_cast<float>(10 * 0.5));  // oldest shown at x = 59
    EXPECT_EQ(w.ch2->mesh->vertices[59].y, 0.2f * static_cast<float>(10 * 0.25));
    const auto labels = w.labelsOf(1);
    ASSERT_EQ(labels.size(), 7u);  // T = 70
    EXPECT_EQ(labels.back()->getComponent<engine::TextMesh>()->text, "70");
    // A label's x is the extent minus its time, so "70" lands at 0, beside the newest column.
    EXPECT_EQ(labels.back()->transform.localPosition.x, 0);
}

TEST_F(ChartDrawingTest, NothingToDrawKeepsTheSurfacesAndRebuildsTheGridsForNoTime) {
    std::fill(ch1.begin(), ch1.begin() + 31 * 5, 3.0);
    draw({0, 31 * 5}, 5);
    const auto before = w.ch1->mesh->vertices;
    const unsigned version = w.ch1->mesh->version;

    // With both the end and the write position at 0 the window is empty and the time extent is 0.
    const ChartWindow window = liveChartWindow(0, 1860, 0);
    draw(window, window.end / 31);
    // An unchanged version shows that the mesh was not touched at all, which equal vertices alone
    // would not prove.
    EXPECT_EQ(w.ch1->mesh->version, version);
    EXPECT_EQ(w.ch1->mesh->vertices, before);
    const auto lines = w.lines();
    ASSERT_EQ(lines.size(), 30u);  // 2 time, 6 value and 7 frequency lines per channel
    for (auto* o : lines) {
        for (const auto& p : o->getComponent<engine::LineRenderer>()->positions) {
            // At extent 0 both ends of the time axis fall together, so each line collapses onto
            // its channel's origin.
            EXPECT_TRUE(p.x == 0 || p.x == -500) << p.x;
        }
    }
    EXPECT_TRUE(w.labelsOf(1).empty());
    EXPECT_TRUE(w.labelsOf(2).empty());
}

}  // namespace
}  // namespace kzc::display
