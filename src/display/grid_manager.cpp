#include "display/grid_manager.h"

#include "platform/engine/scene_data.h"

namespace kzc::display {

namespace {
constexpr float kTop = 10;     // height of spectrum value 50
constexpr float kDepth = 30;   // z of 0 Hz
constexpr int kValueStep = 2;  // a value line every 10 of spectrum value
// 0, 4, 8, 12, 16, 20 and 30 Hz.
constexpr std::array<float, 7> kFrequencyRows{30, 26, 22, 18, 14, 10, 0};
}  // namespace

void GridManager::configure(const engine::SceneData& d) {
    material = d.string("material", material);
    c1 = d.color("c1", c1);
    c2 = d.color("c2", c2);
}

void GridManager::CreateGrid(int Time) {
    createLines(Time, 0);
}

void GridManager::Create2chGrid(int Time) {
    createLines(Time, kChannel2Offset);
}

void GridManager::createLines(int time, float dx) {
    const float t = static_cast<float>(time);
    // Time lines: across the floor from 30 Hz to 0 Hz, then up the back wall.
    auto timeLine = [&](float x) {
        addLine({{{x + dx, 0, 0}, {x + dx, 0, kDepth}, {x + dx, kTop, kDepth}}});
    };
    timeLine(t);
    timeLine(0);
    if (time - 1 >= 10) {
        // Every tenth second counted from the start, under the time labels.
        for (int m = (time - 1) / 10; m >= 1; --m) timeLine(t - 10.f * static_cast<float>(m));
    }
    // Value lines: along the back wall, then along the side wall at x = T to the front.
    for (int h = 0; h <= static_cast<int>(kTop); h += kValueStep) {
        const float y = static_cast<float>(h);
        addLine({{{dx, y, kDepth}, {t + dx, y, kDepth}, {t + dx, y, 0}}});
    }
    // Frequency lines: along the floor, then up the side wall at x = T.
    for (float z : kFrequencyRows) addLine({{{dx, 0, z}, {t + dx, 0, z}, {t + dx, kTop, z}}});
}

void GridManager::addLine(const std::array<engine::Vec3, 3>& points) {
    if (!owner() || !engine::Engine::exists()) return;
    engine::Object* line = engine::Engine::current().createObject("Line", &gameObject());
    line->transform.localPosition = points[0];
    auto& renderer = line->addComponent<engine::LineRenderer>();
    renderer.positions.assign(points.begin(), points.end());
    renderer.startWidth = kLineWidth;
    renderer.endWidth = kLineWidth;
    renderer.numCornerVertices = 3;
    renderer.numCapVertices = 3;
    renderer.startColor = c1;
    renderer.endColor = c2;
    renderer.material = material;
    renderer.useWorldSpace = true;
}

void GridManager::DestroyGrid() {
    if (!owner() || !engine::Engine::exists()) return;
    auto& engine = engine::Engine::current();
    for (const auto& child : gameObject().children()) {
        if (child->pendingDestroy()) continue;
        child->setActive(false);
        engine.destroy(child.get());
    }
}

}  // namespace kzc::display
