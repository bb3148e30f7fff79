// The display's part of the "KZC" scene: the world with its charts, grid, labels and cameras,
// and the brain-map panel with its controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "../engine/engine_fixture.h"
#include "display/brain_map.h"
#include "display/brain_map_scale.h"
#include "display/grid_manager.h"
#include "display/register_components.h"
#include "display/surface_chart.h"
#include "display/time_grid.h"
#include "platform/base/debug_log.h"
#include "platform/engine/scene3d.h"
#include "platform/engine/ui.h"

namespace kzc::display {
namespace {

// Loads the real "KZC" scene with only the display's component types registered and runs one
// frame, so the tests see the objects after their first run.
class DisplaySceneTest : public ::testing::Test {
  protected:
    // The order matters: the types must be in the registry before the scene that uses them loads,
    // and the frame afterwards gives the components their first run, which attaches each chart's
    // mesh to its holder.
    void SetUp() override {
        kzc::Debug::setStderr(false);
        display::registerDisplayComponents(engine->registry());
        // Other subsystems' types are not registered here; the scene still loads without them.
        ASSERT_TRUE(engine->loadSceneNow("KZC"));
        engine->frame();
    }
    // The stderr switch is global to the process, so it is put back for the tests that follow.
    // GoogleTest calls TearDown even when the assertion in SetUp has failed.
    void TearDown() override { kzc::Debug::setStderr(true); }
    engine::Object* at(const char* path) { return engine->activeScene()->find(path); }

    // The member shares its name with the namespace. Types such as engine::Object still resolve,
    // because a name before :: is looked up only among namespaces, types and templates.
    std::unique_ptr<engine::Engine> engine = testing::makeEngine(testing::freshFolder("display-scene"));
};

TEST_F(DisplaySceneTest, WorldHoldsTheChartsGridLabelsAndCameras) {
    for (const char* path : {"World/Chart1", "World/Chart2"}) {
        SCOPED_TRACE(path);
        engine::Object* o = at(path);
        ASSERT_NE(o, nullptr);
        auto* chart = o->getComponent<SurfaceChart>();
        ASSERT_NE(chart, nullptr);
        EXPECT_NE(o->getComponent<engine::MeshCollider>(), nullptr);
        EXPECT_EQ(o->getComponent<engine::MeshFilter>()->mesh, chart->mesh);  // first run attached it
        EXPECT_GE(chart->gradient.keys.size(), 5u);
        EXPECT_EQ(chart->minHeight, 0);
        EXPECT_EQ(chart->maxHeight, 10);
    }
    EXPECT_EQ(at("World/Chart2")->transform.localPosition.x - at("World/Chart1")->transform.localPosition.x,
              -500);
    auto* grid = at("World/GridManager")->getComponent<GridManager>();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->c1, engine::Color::rgb255(220, 220, 220));
    auto* labels = at("World/TimeGrid")->getComponent<TimeGrid>();
    ASSERT_NE(labels, nullptr);
    EXPECT_EQ(labels->leftTimeGrid.get(), at("World/TimeGrid/LeftTimeGrid"));
    EXPECT_EQ(labels->rightTimeGrid.get(), at("World/TimeGrid/RightTimeGrid"));

    engine::Object* left = at("World/LeftCameraRig");
    engine::Object* right = at("World/RightCameraRig");
    // The rigs stand as far apart as the charts, 500 to the negative side, and share one rotation,
    // so each camera has the same view of its own chart.
    EXPECT_EQ(right->transform.localPosition.x - left->transform.localPosition.x, -500);
    EXPECT_EQ(right->transform.localEulerAngles, left->transform.localEulerAngles);
    for (const char* path : {"World/LeftCameraRig/LeftCamera", "World/RightCameraRig/RightCamera"}) {
        ASSERT_NE(at(path), nullptr) << path;
        EXPECT_NE(at(path)->getComponent<engine::Camera>(), nullptr) << path;
    }
}

// The surfaces colour their vertices from a sampled table of the scene's gradient: heights swept
// finely from below the lowest to above the highest stay within one 8-bit step of the blend.
TEST_F(DisplaySceneTest, SurfaceColoursStayWithinAnEightBitStepOfTheSceneGradient) {
    for (const char* path : {"World/Chart1", "World/Chart2"}) {
        SCOPED_TRACE(path);
        auto* chart = at(path)->getComponent<SurfaceChart>();
        ASSERT_NE(chart, nullptr);
        chart->Init();
        // The widest surface is used so that every vertex is a drawn one. With fewer columns the
        // colours past the drawn part would be transparent black and could not match the gradient.
        const int seconds = SurfaceChart::kMaxColumns;
        std::vector<double> values(static_cast<std::size_t>(seconds) * SurfaceChart::kRows);
        // Values run evenly from -1 to 52. Drawn at 0.2 of the value, the heights go from -0.2 to
        // 10.4, just past both ends of the 0 to 10 range.
        for (std::size_t k = 0; k < values.size(); ++k)
            values[k] = -1.0 + 53.0 * static_cast<double>(k) / static_cast<double>(values.size() - 1);
        chart->UpdateChart(values, 0, 0, 0);
        const engine::Mesh& mesh = *chart->mesh;
        float worst = 0;
        for (std::size_t k = 0; k < values.size(); ++k) {
            // The position on the gradient comes from the height in the mesh, not from the input,
            // so the check does not depend on how seconds and bins are laid out.
            const float t = (mesh.vertices[k].y - chart->minHeight) / (chart->maxHeight - chart->minHeight);
            const engine::Color want = chart->gradient.evaluate(t), got = mesh.colors[k];
            worst = std::max({worst, std::abs(got.r - want.r), std::abs(got.g - want.g),
                              std::abs(got.b - want.b), std::abs(got.a - want.a)});
        }
        EXPECT_LE(worst, 1.f / 255);
    }
}

TEST_F(DisplaySceneTest, SpectrumPanelsSitAtTheirIndexes) {
    engine::Object* measure = at("Canvas/MeasureWindow");
    ASSERT_NE(measure, nullptr);
    // The panels are reached by position here, so a sibling added or moved ahead of them in the
    // scene shifts the indexes and fails this test.
    engine::Object* box = measure->child(7);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->name, "FFT3dBox");
    const char* children[] = {"Background", "UpperFrame", "LowerFrame", "FFTBlankTitlebar"};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(box->child(i)->name, children[i]);
    EXPECT_EQ(measure->child(8)->name, "LabelManager");
    EXPECT_EQ(measure->child(9)->name, "TimeLabelManager");
}

TEST_F(DisplaySceneTest, BrainMapPanelOpensUpdatesAndCloses) {
    engine::Object* panel = at("Canvas/BrainMapPanel");
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->activeSelf());
    auto* map = panel->getComponent<BrainMap>();
    ASSERT_NE(map, nullptr);
    ASSERT_GE(map->brainData.data.size(), 16u);
    // Stops the test before an unbound pair is dereferenced further down.
    for (const auto& head : map->brainHead) ASSERT_TRUE(head) << "a pair is not bound";

    map->OpenPanel();
    EXPECT_TRUE(panel->activeInHierarchy());
    auto* update = panel->findDeep("BrainMapUpdateButton")->getComponent<engine::Button>();
    ASSERT_TRUE(update->click());
    // Read after the click, so the text and colour are compared with the data the update left
    // behind. Both expectations go through the panel's own formatting and colour scale, which ties
    // them to the row's value rather than to a fixed number.
    const float v = map->brainData.data[1].absoluteValue;
    EXPECT_EQ(map->brainHead[1]->leftValueText->text, formatFixed(v, 2));
    EXPECT_EQ(map->brainHead[1]->leftHead->color, rowColor(absoluteRow(v)));

    ASSERT_TRUE(panel->findDeep("BrainMapCloseButton")->getComponent<engine::Button>()->click());
    EXPECT_FALSE(panel->activeSelf());
}

}  // namespace
}  // namespace kzc::display
