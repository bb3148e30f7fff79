/*
 * Checks the location service and Bluetooth once at start and shows the matching dialog for each
 * that is off. The two checks are independent, so both dialogs can be shown together. Opening a
 * settings screen is a separate step, run through the two Prompt methods, and does not repeat the
 * check or hide a dialog.
 */
#include "headset/permission_check.h"

#include "platform/android/android_bridge.h"
#include "platform/base/debug_log.h"
#include "platform/engine/scene_data.h"

namespace kzc::headset {

namespace {

void show(const engine::ObjectRef& dialog) {
    if (auto* o = dialog.get()) o->setActive(true);
}

void openSettings(const char* action) {
    auto opened = android::bridge().startSettingsActivity(action);
    // A settings screen that cannot be opened leaves only this log line; the caller is not told.
    if (!opened.ok()) kzc::Debug::log("Settings screen could not be opened: " + opened.error());
}

}  // namespace

void PermissionCheck::configure(const engine::SceneData& d) {
    LocationSettingDialog = d.object("LocationSettingDialog");
    BluetoothSettingDialog = d.object("BluetoothSettingDialog");
}

void PermissionCheck::Start() {
    CheckAndPromptLocationService();
    CheckAndPromptBluetoothService();
}

// On when either provider is; a failure while asking counts as off.
bool PermissionCheck::IsLocationServiceEnabled() {
    auto& bridge = android::bridge();
    auto gps = bridge.isProviderEnabled(android::GPS_PROVIDER);
    // A failed GPS query ends the check before the network provider is asked, so an enabled
    // network provider cannot outweigh it.
    if (!gps.ok()) return false;
    auto network = bridge.isProviderEnabled(android::NETWORK_PROVIDER);
    if (!network.ok()) return false;
    return gps.value() || network.value();
}

bool PermissionCheck::IsBluetoothEnabled() {
    auto enabled = android::bridge().isBluetoothEnabled();
    // This tests whether there is an answer at all, not whether Bluetooth is on; no answer is
    // logged as an error and then counts as off.
    if (!enabled) {
        kzc::Debug::logError("블루투스 어댑터를 사용할 수 없습니다.");
        return false;
    }
    return *enabled;
}

void PermissionCheck::CheckAndPromptLocationService() {
    if (IsLocationServiceEnabled()) {
        kzc::Debug::log("위치 서비스가 활성화되어 있습니다.");
        return;
    }
    kzc::Debug::log("위치 서비스가 비활성화되어 있습니다.");
    show(LocationSettingDialog);
}

void PermissionCheck::CheckAndPromptBluetoothService() {
    if (IsBluetoothEnabled()) {
        kzc::Debug::log("블루투스가 활성화되어 있습니다.");
        return;
    }
    kzc::Debug::log("블루투스가 비활성화되어 있습니다.");
    show(BluetoothSettingDialog);
}

void PermissionCheck::PromptEnableLocationService() {
    openSettings(android::ACTION_LOCATION_SOURCE_SETTINGS);
}

void PermissionCheck::PromptEnableBluetoothService() {
    openSettings(android::ACTION_BLUETOOTH_SETTINGS);
}

}  // namespace kzc::headset
