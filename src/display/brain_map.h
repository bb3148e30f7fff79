// The brain map: 15 pairs of head pictures (left, right) coloured on a 20-row scale, each with
// its value beside it; absolute values for the first eight pairs, relative values for the other
// seven. UpdateBrainMap paints the panel from values set in the scene.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/engine/ui.h"

namespace kzc::display {

struct BData {
    float absoluteValue = 0;
    float relativeValue = 0;
};

struct BrainMapData {
    std::vector<BData> data;  // at least 16 entries are needed
};

// One pair of head pictures with their value texts.
class BrainHead : public engine::ComponentOf<BrainHead> {
  public:
    static constexpr const char* kTypeName = "BrainHead";
    engine::Ref<engine::Image> leftHead, rightHead;
    engine::Ref<engine::Text> leftValueText, rightValueText;

    void configure(const engine::SceneData& data) override;
    void setColorLeftHead(engine::Color color);
    void setColorRightHead(engine::Color color);
    void setLeftValueText(const std::string& setString);
    void setRightValueText(const std::string& setString);
};

class BrainMap : public engine::BehaviourOf<BrainMap> {
  public:
    static constexpr const char* kTypeName = "BrainMap";
    static constexpr int kPairs = 15;
    static constexpr int kNeededEntries = 16;

    BrainMapData brainData;
    std::array<engine::Ref<BrainHead>, kPairs> brainHead;

    // "brainHead": 15 object paths; "data": [[absolute, relative], ...] sample values.
    void configure(const engine::SceneData& data) override;
    void UpdateBrainMap();
    // The panel's own visibility (bound to the open and close buttons).
    void OpenPanel();
    void ClosePanel();
};

}  // namespace kzc::display
