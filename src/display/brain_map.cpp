/*
 * Paints the brain map panel from a list of value pairs. BrainMap::configure reads the head
 * objects and sample values from the scene, and UpdateBrainMap later turns each value it uses into
 * a text and, except for the first pair of heads, a colour from the 20-row scale. It writes
 * through the BrainHead setters, which skip a picture or text that is not there, so an incomplete
 * panel is painted as far as it goes.
 */
#include "display/brain_map.h"

#include "display/brain_map_scale.h"
#include "platform/base/debug_log.h"
#include "platform/engine/scene_data.h"

namespace kzc::display {

void BrainHead::configure(const engine::SceneData& d) {
    leftHead = d.component<engine::Image>("leftHead");
    rightHead = d.component<engine::Image>("rightHead");
    leftValueText = d.component<engine::Text>("leftValueText");
    rightValueText = d.component<engine::Text>("rightValueText");
}

void BrainHead::setColorLeftHead(engine::Color color) {
    if (auto* i = leftHead.get()) i->color = color;
}
void BrainHead::setColorRightHead(engine::Color color) {
    if (auto* i = rightHead.get()) i->color = color;
}
void BrainHead::setLeftValueText(const std::string& setString) {
    if (auto* t = leftValueText.get()) t->text = setString;
}
void BrainHead::setRightValueText(const std::string& setString) {
    if (auto* t = rightValueText.get()) t->text = setString;
}

void BrainMap::configure(const engine::SceneData& d) {
    auto heads = d.components<BrainHead>("brainHead");
    // Surplus heads are ignored; with fewer than 15 the remaining references stay as they were,
    // and UpdateBrainMap passes over the empty ones.
    for (std::size_t k = 0; k < brainHead.size() && k < heads.size(); ++k) brainHead[k] = heads[k];
    const json::Json& j = d.json();
    if (j.contains("data") && j["data"].is_array()) {
        brainData.data.clear();
        for (const auto& e : j["data"]) {
            BData b;
            // A malformed entry is still added, as zeros, so that later entries keep their index:
            // [[1.2, 30], "x", [2, 5]] gives three entries with the middle one 0, 0.
            if (e.is_array() && e.size() >= 2 && e[0].is_number() && e[1].is_number()) {
                b.absoluteValue = e[0].get<float>();
                b.relativeValue = e[1].get<float>();
            }
            brainData.data.push_back(b);
        }
    }
}

void BrainMap::UpdateBrainMap() {
    const auto& data = brainData.data;
    // The highest index read below is 7 + 8 = 15, so this check keeps every access inside the
    // list.
    if (static_cast<int>(data.size()) < kNeededEntries) {
        // The 16 in the text is written out and has to follow kNeededEntries if that changes.
        kzc::Debug::log("BrainMap: " + std::to_string(data.size()) +
                        " values, 16 needed; the map is left as it is");
        return;
    }
    auto head = [&](int k) { return brainHead[static_cast<std::size_t>(k)].get(); };
    auto at = [&](int k) -> const BData& { return data[static_cast<std::size_t>(k)]; };
    // Absolute values: the first pair shows its values with one decimal and keeps its colour.
    for (int k = 0; k < 8; ++k) {
        // Entries 0-7 go to the left heads and 8-15 to the right ones. A value of 1.3 in the third
        // pair reads "1.30" and takes row 3, which holds values above 1.0 up to 1.5.
        if (BrainHead* h = head(k)) {
            const float v = at(k).absoluteValue;
            h->setLeftValueText(formatFixed(v, k == 0 ? 1 : 2));
            if (k >= 1) h->setColorLeftHead(rowColor(absoluteRow(v)));
        }
    }
    for (int k = 0; k < 8; ++k) {
        if (BrainHead* h = head(k)) {
            const float v = at(k + 8).absoluteValue;
            h->setRightValueText(formatFixed(v, k == 0 ? 1 : 2));
            if (k >= 1) h->setColorRightHead(rowColor(absoluteRow(v)));
        }
    }
    // Relative values.
    for (int k = 8; k < kPairs; ++k) {
        // Pairs 8-14 take relative values 0-6 on the left: 12 reads "12.00" and falls in row 5,
        // above 10 up to 12.5.
        if (BrainHead* h = head(k)) {
            const float v = at(k - 8).relativeValue;
            h->setColorLeftHead(rowColor(relativeRow(v)));
            h->setLeftValueText(formatFixed(v, 2));
        }
    }
    for (int k = 8; k < kPairs; ++k) {
        if (BrainHead* h = head(k)) {
            const float v = at(k - 1).relativeValue;
            h->setColorRightHead(rowColor(relativeRow(v)));
            h->setRightValueText(formatFixed(v, 2));
        }
    }
}

void BrainMap::OpenPanel() {
    if (owner()) gameObject().setActive(true);
}

void BrainMap::ClosePanel() {
    if (owner()) gameObject().setActive(false);
}

}  // namespace kzc::display
