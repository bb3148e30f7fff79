/*
 * Puts a text label at every tenth second under each of the two surfaces and removes the labels
 * again. createLabel only adds, so DestroyLabel has to run before it when the time changes. Both
 * first look up the two parent objects if they are not yet set.
 */
#include "display/time_grid.h"

#include <charconv>

#include "platform/engine/scene_data.h"

namespace kzc::display {

void TimeGrid::configure(const engine::SceneData& d) {
    characterSize = d.number("characterSize", characterSize);
    fontSize = d.integer("fontSize", fontSize);
}

void TimeGrid::Awake() {
    findParents();
}

void TimeGrid::findParents() {
    if (!owner()) return;
    // Only an empty reference is filled, so a parent set earlier is kept.
    if (!leftTimeGrid) leftTimeGrid = gameObject().child(0);
    if (!rightTimeGrid) rightTimeGrid = gameObject().child(1);
}

void TimeGrid::createLabel(int Time) {
    findParents();
    if (Time < 10 || !engine::Engine::exists()) return;
    engine::Object* left = leftTimeGrid.get();
    engine::Object* right = rightTimeGrid.get();
    // Time = 35 gives the labels 10, 20 and 30 at x = 25, 15 and 5, because x = 0 is the newest
    // second.
    for (int m = 1; m <= Time / 10; ++m) {
        // The label of second 10m counted from the start stands at that second's column.
        const float x = static_cast<float>(Time - 10 * m);
        if (left) addLabel(*left, "TimeGrid", 10 * m, x);
        if (right) addLabel(*right, "TimeGrid_ch2", 10 * m, x + kChannel2Offset);
    }
}

void TimeGrid::addLabel(engine::Object& parent, const char* name, int seconds, float x) {
    engine::Object* label = engine::Engine::current().createObject(name, &parent);
    label->transform.localPosition = {x, 0, 0};
    auto& text = label->addComponent<engine::TextMesh>();
    char digits[16];
    // to_chars writes no terminator, so the text is bounded by the returned end pointer.
    auto end = std::to_chars(digits, digits + sizeof digits, seconds).ptr;
    text.text.assign(digits, end);
    text.tabSize = 4;
    text.color = {0, 0, 0, 1};
    text.characterSize = characterSize;
    text.fontSize = fontSize;
}

void TimeGrid::DestroyLabel() {
    findParents();
    if (!engine::Engine::exists()) return;
    auto& engine = engine::Engine::current();
    for (engine::Object* parent : {leftTimeGrid.get(), rightTimeGrid.get()}) {
        if (!parent) continue;
        for (const auto& child : parent->children()) {
            if (child->pendingDestroy()) continue;
            child->setActive(false);
            engine.destroy(child.get());
        }
    }
}

}  // namespace kzc::display
