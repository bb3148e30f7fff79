// The time labels under the two spectrum surfaces, one every 10 seconds.
#pragma once

#include "platform/engine/engine.h"

namespace kzc::display {

class TimeGrid : public engine::BehaviourOf<TimeGrid> {
public:
    static constexpr const char* kTypeName = "TimeGrid";
    engine::ObjectRef leftTimeGrid;   // the controller's first child
    engine::ObjectRef rightTimeGrid;  // its second child

    void Awake() override;
    void createLabel(int Time);
    void DestroyLabel();
};

}  // namespace kzc::display
