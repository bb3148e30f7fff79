/*
 * Answers the app's Android questions on a desktop and keeps the one bridge that the whole process
 * shares. Each query prefers its callback and falls back on the plain fields. A request for a
 * settings screen is recorded first, then goes to the opener callback if one is set; otherwise a
 * Bluetooth request may start the first desktop tool found on PATH. Started programs run on their
 * own, and their process ids are kept until a later launch collects them.
 */
#include "platform/android/android_bridge.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string_view>

#include "platform/base/debug_log.h"

// POSIX leaves this declaration to the program; it is passed on so that a started tool inherits
// the environment.
extern char** environ;

namespace kzc::android {

namespace {

// The first of these programs found on PATH opens the desktop's Bluetooth settings.
struct Tool {
    const char* program;
    std::vector<const char*> args;
};
const std::vector<Tool>& bluetoothTools() {
    static const std::vector<Tool> tools = {
        {"blueman-manager", {}},
        {"gnome-control-center", {"bluetooth"}},
        {"systemsettings", {"kcm_bluetooth"}},
    };
    return tools;
}

// Tries the PATH entries from left to right and returns the first executable match. Empty entries
// are skipped, so a::b is searched as a and then b; an unset PATH finds nothing.
std::optional<std::string> findOnPath(std::string_view program) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::string_view rest(path);
    while (!rest.empty()) {
        auto colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (dir.empty()) continue;
        std::string candidate = dir + "/" + std::string(program);
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// Built on first use, so the bridge is ready even for a call made during static initialisation.
std::shared_ptr<AndroidBridge>& installed() {
    static std::shared_ptr<AndroidBridge> b = std::make_shared<DesktopAndroidBridge>();
    return b;
}

}  // namespace

DesktopAndroidBridge::DesktopAndroidBridge() : versionCode(std::to_string(KZC_VERSION_CODE)) {}

Result<std::string> DesktopAndroidBridge::GetBundleVersionCode() {
    if (versionCode.empty()) return fail("no version code");
    return versionCode;
}

Result<bool> DesktopAndroidBridge::isProviderEnabled(const std::string& provider) {
    if (providerQuery) return providerQuery(provider);
    if (provider == GPS_PROVIDER) return gpsEnabled;
    if (provider == NETWORK_PROVIDER) return networkEnabled;
    return fail("unknown location provider " + provider);
}

std::optional<bool> DesktopAndroidBridge::isBluetoothEnabled() {
    if (bluetoothQuery) return bluetoothQuery();
    if (!adapterPresent) return std::nullopt;
    return bluetoothEnabled;
}

// Fails only when settingsOpener reports that no screen was opened. Without that callback the
// result is Ok even if no tool could be started.
Status DesktopAndroidBridge::startSettingsActivity(const std::string& action) {
    openedSettings.push_back(action);
    kzc::Debug::log("Settings screen requested: " + action);
    if (settingsOpener) {
        if (!settingsOpener(action)) return fail("no settings screen for " + action);
        return Ok{};
    }
    if (action == ACTION_BLUETOOTH_SETTINGS && launchDesktopTools && launchBluetoothTool()) return Ok{};
    // The desktop has no location switch; the request stays in the log.
    return Ok{};
}

bool DesktopAndroidBridge::launchBluetoothTool() {
    // Reap the settings programs that have closed since the last request.
    std::erase_if(launched_, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
    for (const auto& tool : bluetoothTools()) {
        auto program = findOnPath(tool.program);
        if (!program) continue;
        // The pointers refer to program and to the static tool table, both of which outlive the
        // spawn call. The list must end with a null pointer.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program->c_str()));
        for (const char* a : tool.args) argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        pid_t pid = 0;
        // posix_spawn returns 0 on success and an error number otherwise; after an error the loop
        // goes on to the next tool.
        if (::posix_spawn(&pid, program->c_str(), nullptr, nullptr, argv.data(), environ) == 0) {
            // Not waited for: the settings window lives on its own.
            launched_.push_back(pid);
            kzc::Debug::log("Opened the Bluetooth settings with " + std::string(tool.program));
            return true;
        }
    }
    kzc::Debug::log("No Bluetooth settings program is installed");
    return false;
}

AndroidBridge& bridge() {
    return *installed();
}

void setBridge(std::shared_ptr<AndroidBridge> replacement) {
    // A null replacement brings back a new desktop bridge with its default fields, so bridge()
    // always has an object to return. References taken from bridge() earlier do not keep the old
    // one alive.
    installed() = replacement ? std::move(replacement) : std::make_shared<DesktopAndroidBridge>();
}

}  // namespace kzc::android
