/*
 * Compares the grid lines and time labels of both channels with tables worked out for several time
 * extents. A build removes the old objects first, then creates channel 1's lines, channel 2's
 * lines and the labels. Removal takes effect in two stages: the old objects drop out of the live
 * lists at once but stay children of their parent until the frame ends. The tests look at both
 * moments, and creation order counts in the comparisons.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "display_world.h"
#include "platform/engine/scene3d.h"

namespace kzc::display {
namespace {

using engine::Vec3;

// One time extent in seconds with the results expected for channel 1. Channel 2 is derived from it
// by the -500 shift.
struct Extent {
    int T;
    std::vector<float> timeLineXs;                      // in creation order
    std::vector<std::pair<std::string, float>> labels;  // text and x, channel 1
};

// Time lines start with the two edges, T and 0, followed by the inner ones in rising order. Time n
// sits at x = T - n, so for T = 25 the marks for 20 and 10 give lines at 5 and 15. When T is a
// multiple of ten its last mark falls on the edge at 0, which gets a label but no second line.
const std::vector<Extent> kExtents{
    {0, {0, 0}, {}},
    {25, {25, 0, 5, 15}, {{"10", 15}, {"20", 5}}},
    {30, {30, 0, 10, 20}, {{"10", 20}, {"20", 10}, {"30", 0}}},
    {100,
     {100, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90},
     {{"10", 90},
      {"20", 80},
      {"30", 70},
      {"40", 60},
      {"50", 50},
      {"60", 40},
      {"70", 30},
      {"80", 20},
      {"90", 10},
      {"100", 0}}},
    {140,
     {140, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130},
     {{"10", 130},
      {"20", 120},
      {"30", 110},
      {"40", 100},
      {"50", 90},
      {"60", 80},
      {"70", 70},
      {"80", 60},
      {"90", 50},
      {"100", 40},
      {"110", 30},
      {"120", 20},
      {"130", 10},
      {"140", 0}}},
};

// The expected lines of one channel for extent T, as their three points, in creation order.
std::vector<std::vector<Vec3>> expectedLines(const Extent& e, float dx) {
    const float t = static_cast<float>(e.T);
    std::vector<std::vector<Vec3>> out;
    // A time line runs along the floor from z = 0 to 30 and then climbs the back wall to height
    // 10.
    for (float x : e.timeLineXs) out.push_back({{x + dx, 0, 0}, {x + dx, 0, 30}, {x + dx, 10, 30}});
    // A value line follows the back wall at its height and then turns forward along the side at x
    // = T. The steps of 2 stand for values 10 apart, as heights are values times 0.2.
    for (float h : {0.f, 2.f, 4.f, 6.f, 8.f, 10.f})
        out.push_back({{dx, h, 30}, {t + dx, h, 30}, {t + dx, h, 0}});
    // Surface row z holds bin 30 - z, so these lines mark bins 0, 4, 8, 12, 16, 20 and 30. The
    // last gap is wider than the others.
    for (float z : {30.f, 26.f, 22.f, 18.f, 14.f, 10.f, 0.f})
        out.push_back({{dx, 0, z}, {t + dx, 0, z}, {t + dx, 10, z}});
    return out;
}

std::vector<std::vector<Vec3>> linePoints(const std::vector<engine::Object*>& lines) {
    std::vector<std::vector<Vec3>> out;
    for (auto* o : lines) out.push_back(o->getComponent<engine::LineRenderer>()->positions);
    return out;
}

std::vector<std::pair<std::string, float>> labelSet(const std::vector<engine::Object*>& labels) {
    std::vector<std::pair<std::string, float>> out;
    for (auto* o : labels)
        out.push_back({o->getComponent<engine::TextMesh>()->text, o->transform.localPosition.x});
    return out;
}

class GridAndLabelsTest : public ::testing::Test {
  protected:
    testing::DisplayWorld w{"grid"};

    // Destroying comes first, because the create calls add to what is there and would otherwise
    // leave two grids on top of each other.
    void build(int T) {
        w.grid->DestroyGrid();
        w.grid->CreateGrid(T);
        w.grid->Create2chGrid(T);
        w.labels->DestroyLabel();
        w.labels->createLabel(T);
    }
};

TEST_F(GridAndLabelsTest, LinesAndLabelsForEachExtent) {
    for (const Extent& e : kExtents) {
        SCOPED_TRACE("T = " + std::to_string(e.T));
        build(e.T);
        // The frame must end before childCount is compared, since the objects of the previous
        // extent are still children until then.
        w.engine->frame();

        auto expected = expectedLines(e, 0);
        auto second = expectedLines(e, -500);
        // The channels are joined in creation order, first all lines of channel 1 and then those
        // of channel 2.
        expected.insert(expected.end(), second.begin(), second.end());
        const auto lines = w.lines();
        EXPECT_EQ(lines.size(), w.grid->gameObject().childCount());  // the old ones are gone
        EXPECT_EQ(linePoints(lines), expected);

        EXPECT_EQ(labelSet(w.labelsOf(1)), e.labels);
        auto shifted = e.labels;
        for (auto& l : shifted) l.second -= 500;
        EXPECT_EQ(labelSet(w.labelsOf(2)), shifted);
        for (auto* o : w.labelsOf(1)) EXPECT_EQ(o->name, "TimeGrid");
        for (auto* o : w.labelsOf(2)) EXPECT_EQ(o->name, "TimeGrid_ch2");
    }
}

TEST_F(GridAndLabelsTest, LineAndLabelLook) {
    build(30);
    for (auto* o : w.lines()) {
        auto* r = o->getComponent<engine::LineRenderer>();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(o->name, "Line");
        // The object sits at its line's first point, while the stored positions are still the full
        // coordinates and not offsets from it.
        EXPECT_EQ(o->transform.localPosition, r->positions[0]);
        EXPECT_EQ(r->startWidth, 0.1f);
        EXPECT_EQ(r->endWidth, 0.1f);
        EXPECT_EQ(r->numCornerVertices, 3);
        EXPECT_EQ(r->numCapVertices, 3);
        EXPECT_EQ(r->startColor, engine::Color::rgb255(220, 220, 220));
        EXPECT_EQ(r->endColor, engine::Color::rgb255(220, 220, 220));
    }
    for (int channel : {1, 2}) {
        for (auto* o : w.labelsOf(channel)) {
            auto* t = o->getComponent<engine::TextMesh>();
            EXPECT_EQ(t->tabSize, 4);
            EXPECT_EQ(t->color, (engine::Color{0, 0, 0, 1}));
            EXPECT_EQ(o->transform.localPosition.y, 0);
            EXPECT_EQ(o->transform.localPosition.z, 0);
        }
    }
}

TEST_F(GridAndLabelsTest, RebuildingInTheSameFrameGivesTheSameObjects) {
    build(70);
    const auto lines = linePoints(w.lines());
    const auto left = labelSet(w.labelsOf(1));
    const auto right = labelSet(w.labelsOf(2));
    // Twice more before the frame ends: the removed objects still exist but are out of the picture.
    build(70);
    build(70);
    EXPECT_EQ(linePoints(w.lines()), lines);
    EXPECT_EQ(labelSet(w.labelsOf(1)), left);
    EXPECT_EQ(labelSet(w.labelsOf(2)), right);
    // Three builds ran within one frame, so the children are two removed sets plus the live one.
    EXPECT_EQ(w.grid->gameObject().childCount(), 3 * lines.size());
    for (const auto& c : w.grid->gameObject().children()) {
        // A removed line is switched off at once, which keeps it from being drawn over its
        // replacement for the rest of the frame.
        EXPECT_EQ(c->activeSelf(), !c->pendingDestroy());
    }
    w.engine->frame();
    EXPECT_EQ(w.grid->gameObject().childCount(), lines.size());
    EXPECT_EQ(linePoints(w.lines()), lines);
    EXPECT_EQ(w.labels->leftTimeGrid->childCount(), left.size());
}

TEST_F(GridAndLabelsTest, DestroyRemovesEveryLineAndLabel) {
    build(140);
    w.grid->DestroyGrid();
    w.labels->DestroyLabel();
    EXPECT_TRUE(w.lines().empty());
    EXPECT_TRUE(w.labelsOf(1).empty());
    w.engine->frame();
    // The live lists were empty right after the destroy calls. Only the end of the frame takes the
    // objects out of the hierarchy itself.
    EXPECT_EQ(w.grid->gameObject().childCount(), 0u);
    EXPECT_EQ(w.labels->leftTimeGrid->childCount(), 0u);
    EXPECT_EQ(w.labels->rightTimeGrid->childCount(), 0u);
}

}  // namespace
}  // namespace kzc::display
