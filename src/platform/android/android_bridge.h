// The few Android platform calls the app makes (package version code, location and Bluetooth
// radio state, system settings screens), behind a port with a desktop stand-in.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/result.h"

namespace kzc::android {

// Android's names for the two location providers and the two settings screens.
inline constexpr const char* GPS_PROVIDER = "gps";
inline constexpr const char* NETWORK_PROVIDER = "network";
inline constexpr const char* ACTION_LOCATION_SOURCE_SETTINGS = "android.settings.LOCATION_SOURCE_SETTINGS";
inline constexpr const char* ACTION_BLUETOOTH_SETTINGS = "android.settings.BLUETOOTH_SETTINGS";

class AndroidBridge {
  public:
    virtual ~AndroidBridge() = default;

    // The installed package's version code as decimal text; an error when it cannot be read.
    virtual Result<std::string> GetBundleVersionCode() = 0;
    // Whether the location provider is enabled; an error when asking failed.
    virtual Result<bool> isProviderEnabled(const std::string& provider) = 0;
    // Whether the Bluetooth adapter is enabled; none when the device has no adapter.
    virtual std::optional<bool> isBluetoothEnabled() = 0;
    // Opens a system settings screen by its intent action.
    virtual Status startSettingsActivity(const std::string& action) = 0;
};

// The desktop stand-in: answers from its fields (or the callbacks, when set) and logs every
// settings screen it is asked to open; the Bluetooth screen is opened with the system's own
// Bluetooth settings tool when one is installed.
class DesktopAndroidBridge : public AndroidBridge {
  public:
    DesktopAndroidBridge();

    std::string versionCode;  // the build's version code
    bool gpsEnabled = true;
    bool networkEnabled = true;
    bool adapterPresent = true;
    bool bluetoothEnabled = true;

    // Replace the fields when set (a scripted operator or a test flips radios meanwhile).
    std::function<Result<bool>(const std::string& provider)> providerQuery;
    std::function<std::optional<bool>()> bluetoothQuery;
    // Replaces launching a desktop tool; returns whether a screen was opened.
    std::function<bool(const std::string& action)> settingsOpener;
    // Whether the default opener may start a desktop program (off in tests and headless runs).
    bool launchDesktopTools = true;

    std::vector<std::string> openedSettings;  // every action asked for, in order

    Result<std::string> GetBundleVersionCode() override;
    Result<bool> isProviderEnabled(const std::string& provider) override;
    std::optional<bool> isBluetoothEnabled() override;
    Status startSettingsActivity(const std::string& action) override;

  private:
    bool launchBluetoothTool();
    std::vector<int> launched_;  // process ids of settings programs not yet reaped
};

// The process-wide bridge: a DesktopAndroidBridge until one is installed.
AndroidBridge& bridge();
void setBridge(std::shared_ptr<AndroidBridge> replacement);

}  // namespace kzc::android
