// The time labels under the two spectrum surfaces, one every 10 seconds.
//
// Like the grid lines, removed labels are deactivated at once and destroyed at the end of the
// frame, so a rebuild in the same frame leaves exactly the new labels live.
#pragma once

#include "platform/engine/engine.h"
#include "platform/engine/scene3d.h"

namespace kzc::display {

class TimeGrid : public engine::BehaviourOf<TimeGrid> {
  public:
    static constexpr const char* kTypeName = "TimeGrid";
    static constexpr float kChannel2Offset = -500;

    engine::ObjectRef leftTimeGrid;   // the controller's first child
    engine::ObjectRef rightTimeGrid;  // its second child

    // Scene settings of the label text (font and size; text, place, tab size and colour are fixed).
    float characterSize = 1;
    int fontSize = 0;

    void configure(const engine::SceneData& data) override;
    void Awake() override;
    void createLabel(int Time);
    void DestroyLabel();

  private:
    void findParents();
    void addLabel(engine::Object& parent, const char* name, int seconds, float x);
};

}  // namespace kzc::display
