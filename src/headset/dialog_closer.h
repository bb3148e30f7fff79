// Hides a dialog from one of its own buttons (the OK of the "not connected" message, the
// "later" of the radio dialogs).
#pragma once

#include "platform/engine/engine.h"

namespace kzc::headset {

class DialogCloser : public engine::BehaviourOf<DialogCloser> {
  public:
    static constexpr const char* kTypeName = "DialogCloser";
    engine::ObjectRef dialog;

    void configure(const engine::SceneData& data) override;
    void Close();
};

}  // namespace kzc::headset
