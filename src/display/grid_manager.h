// The thin grey time, value and frequency lines around the two spectrum surfaces; channel 2's
// lines are channel 1's moved by -500 in x.
#pragma once

#include <string>

#include "platform/engine/engine.h"

namespace kzc::display {

class GridManager : public engine::BehaviourOf<GridManager> {
public:
    static constexpr const char* kTypeName = "GridManager";
    std::string material;
    engine::Color c1{220 / 255.f, 220 / 255.f, 220 / 255.f, 1};
    engine::Color c2{220 / 255.f, 220 / 255.f, 220 / 255.f, 1};

    void configure(const engine::SceneData& data) override;
    void CreateGrid(int Time);
    void Create2chGrid(int Time);
    void DestroyGrid();
};

}  // namespace kzc::display
