// The thin grey time, value and frequency lines around the two spectrum surfaces; channel 2's
// lines are channel 1's moved by -500 in x.
//
// Destruction is deferred to the end of the frame, so DestroyGrid also deactivates every line at
// once: a rebuild in the same frame leaves exactly the new lines active and not pending
// destruction (see liveChildren in display/live_objects.h).
#pragma once

#include <array>
#include <string>

#include "platform/engine/engine.h"
#include "platform/engine/scene3d.h"

namespace kzc::display {

class GridManager : public engine::BehaviourOf<GridManager> {
  public:
    static constexpr const char* kTypeName = "GridManager";
    static constexpr float kChannel2Offset = -500;
    static constexpr float kLineWidth = 0.1f;

    std::string material;
    engine::Color c1{220 / 255.f, 220 / 255.f, 220 / 255.f, 1};
    engine::Color c2{220 / 255.f, 220 / 255.f, 220 / 255.f, 1};

    void configure(const engine::SceneData& data) override;
    void CreateGrid(int Time);
    void Create2chGrid(int Time);
    void DestroyGrid();

  private:
    void createLines(int time, float xOffset);
    void addLine(const std::array<engine::Vec3, 3>& points);
};

}  // namespace kzc::display
