// The stored-record view panel (MeasureWindow child 6): draws the selected record's 140-second
// spectrum surface and takes it down again.
#pragma once

#include "platform/engine/engine.h"
#include "shell/screen_parts.h"

namespace kzc::shell {
class KZCManager;
}

namespace kzc::records {

class RecordView : public engine::BehaviourOf<RecordView> {
  public:
    static constexpr const char* kTypeName = "RecordView";

    engine::Ref<shell::MeasurementControls> BDM;
    engine::Ref<shell::KZCManager> BM;
    engine::ObjectRef MeasureWindow;
    engine::ObjectRef FileOpenPopUp_rect;

    void configure(const engine::SceneData& data) override;

    // Opens the measurement page on this panel and draws the file last selected in the picker.
    void DrawSelectedRecord();
    // Takes the surface down and returns to the first page.
    void CloseRecord();
};

}  // namespace kzc::records
