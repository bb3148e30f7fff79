// Asks the phone, when first run, whether the location service and Bluetooth are on, and shows
// a dialog for each that is off; the dialogs' buttons open the matching settings screen.
#pragma once

#include "platform/engine/engine.h"

namespace kzc::headset {

class PermissionCheck : public engine::BehaviourOf<PermissionCheck> {
  public:
    static constexpr const char* kTypeName = "PermissionCheck";

    engine::ObjectRef LocationSettingDialog;
    engine::ObjectRef BluetoothSettingDialog;

    void configure(const engine::SceneData& data) override;
    void Start() override;

    void CheckAndPromptLocationService();
    void CheckAndPromptBluetoothService();
    void PromptEnableLocationService();
    void PromptEnableBluetoothService();

  private:
    static bool IsLocationServiceEnabled();
    static bool IsBluetoothEnabled();
};

}  // namespace kzc::headset
