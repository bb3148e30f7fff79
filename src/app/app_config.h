// The app's configuration: the service base address, the record key and the saved-login key,
// read from the configuration file, then the environment, then the command line (later wins);
// and the other command-line options of the app.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/result.h"

namespace kzc::app {

struct AppConfig {
    std::string serviceUrl;      // absolute, ending in "/"
    std::string recordKey;       // 16 ASCII characters
    std::string loginKey;        // at least 16 bytes
    std::string configFile;      // the user's configuration file that was read; empty when none
    std::string userConfigFile;  // where the user's settings are (read or not); empty when unknown

    std::optional<std::string> dataDir;
    std::optional<std::string> headset;  // none: the real headband (see headsetChoice)
    std::optional<double> timeScale;
    std::optional<std::string> logFile;
    bool headless = false;
    // The live signal strip under the title bar (and the headless progress figures); the
    // configuration file's "statusStrip": false hides it.
    bool statusStrip = true;
};

// The headband to use: the configured one, else the real one through the system's Bluetooth
// stack; the simulated headband only when asked for by name.
inline constexpr const char* kRealHeadset = "bluez";
std::string headsetChoice(const AppConfig& config);
bool simulatedHeadset(const AppConfig& config);

// Looks up an environment variable; none when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;
EnvLookup processEnvironment();

// "$XDG_CONFIG_HOME/kzc/kzc.json", else "~/.config/kzc/kzc.json"; empty when neither is known.
std::string defaultConfigPath(const EnvLookup& env);

// Where the configuration is read from besides the user's file, and whether the service address
// must be known already (a window can ask for it on first start).
struct ConfigSources {
    std::string systemFile = "/etc/kzc/kzc.json";  // every user's settings, under the user's own
    bool addressRequired = true;
};

// Reads and checks the configuration; `args` are the command-line arguments after the program
// name. The error text names the setting or option at fault.
Result<AppConfig> loadAppConfig(const std::vector<std::string>& args, const EnvLookup& env,
                                const ConfigSources& sources = {});

// The service base address as it is used: one "/" appended when it lacks the final one (every
// address is built by appending to it); refused when it is not an absolute http(s) address or
// holds a query, a fragment or blanks.
Result<std::string> normalServiceUrl(const std::string& url);

// Sets "serviceUrl" in the user's configuration file, keeping its other settings; the file is
// written whole and readable by the user alone.
Status saveServiceUrl(const std::string& userConfigFile, const std::string& url);
// Only the command line's form: every option known, each value given; the error names the first fault.
Status checkAppOptions(const std::vector<std::string>& args);

// Makes the configuration the process's: the service addresses, the record key, the
// saved-login key.
Status applyAppConfig(const AppConfig& config);

// The saved-login key in use (the default until a configuration is applied).
const std::string& savedLoginKey();

}  // namespace kzc::app
