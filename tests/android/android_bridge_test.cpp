/*
 * Tests the desktop version of the Android bridge and the process-wide slot that holds the current
 * bridge. The desktop bridge answers from public fields, which optional callbacks override, and
 * records and logs requests for settings screens. The last test swaps the shared bridge and has to
 * put the default back.
 */
#include "platform/android/android_bridge.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/base/debug_log.h"

using namespace kzc::android;

TEST(DesktopAndroidBridge, AnswersFromItsFieldsOrCallbacks) {
    DesktopAndroidBridge b;
    EXPECT_EQ(b.GetBundleVersionCode().value(), std::to_string(KZC_VERSION_CODE));

    b.gpsEnabled = false;
    EXPECT_FALSE(b.isProviderEnabled(GPS_PROVIDER).value());
    EXPECT_TRUE(b.isProviderEnabled(NETWORK_PROVIDER).value());
    EXPECT_FALSE(b.isProviderEnabled("passive").ok());

    b.adapterPresent = false;
    // No adapter is told apart from an adapter switched off: the first gives no value, the second
    // false.
    EXPECT_EQ(b.isBluetoothEnabled(), std::nullopt);
    b.adapterPresent = true;
    b.bluetoothEnabled = false;
    EXPECT_EQ(b.isBluetoothEnabled(), std::optional<bool>(false));

    // Callbacks win over the fields, failures included.
    b.providerQuery = [](const std::string&) -> kzc::Result<bool> {
        // gpsEnabled is still false here, which would give a successful answer of false; the
        // failure can therefore only come from the callback.
        return kzc::fail("no location manager");
    };
    b.bluetoothQuery = [] { return std::optional<bool>(true); };
    EXPECT_FALSE(b.isProviderEnabled(GPS_PROVIDER).ok());
    EXPECT_EQ(b.isBluetoothEnabled(), std::optional<bool>(true));

    b.versionCode.clear();
    EXPECT_FALSE(b.GetBundleVersionCode().ok());
}

TEST(DesktopAndroidBridge, SettingsScreensAreLoggedAndGoThroughTheOpener) {
    kzc::CaptureLog log;
    DesktopAndroidBridge b;
    std::vector<std::string> opened;
    b.settingsOpener = [&](const std::string& action) {
        opened.push_back(action);
        // Accepts only the Bluetooth screen, so the location request fails, yet it is still
        // recorded and logged.
        return action == ACTION_BLUETOOTH_SETTINGS;
    };
    EXPECT_TRUE(b.startSettingsActivity(ACTION_BLUETOOTH_SETTINGS).ok());
    EXPECT_FALSE(b.startSettingsActivity(ACTION_LOCATION_SOURCE_SETTINGS).ok());
    EXPECT_EQ(opened, (std::vector<std::string>{ACTION_BLUETOOTH_SETTINGS, ACTION_LOCATION_SOURCE_SETTINGS}));
    EXPECT_EQ(b.openedSettings, opened);
    EXPECT_TRUE(log.contains(ACTION_BLUETOOTH_SETTINGS));
    EXPECT_TRUE(log.contains(ACTION_LOCATION_SOURCE_SETTINGS));
}

TEST(DesktopAndroidBridge, WithoutDesktopToolsTheRequestIsOnlyLogged) {
    kzc::CaptureLog log;
    DesktopAndroidBridge b;
    b.launchDesktopTools = false;
    // The request counts as successful although no screen is opened.
    EXPECT_TRUE(b.startSettingsActivity(ACTION_BLUETOOTH_SETTINGS).ok());
    EXPECT_EQ(log.countContaining("Settings screen requested"), 1);
    EXPECT_FALSE(log.contains("Opened the Bluetooth settings"));
}

TEST(AndroidBridge, ProcessWideBridgeCanBeReplacedAndRestored) {
    auto fake = std::make_shared<DesktopAndroidBridge>();
    fake->versionCode = "42";
    setBridge(fake);
    EXPECT_EQ(bridge().GetBundleVersionCode().value(), "42");
    // Passing null brings back the default bridge. Without it, later tests in the same process
    // would still see "42".
    setBridge(nullptr);
    EXPECT_EQ(bridge().GetBundleVersionCode().value(), std::to_string(KZC_VERSION_CODE));
}
