/*
 * Builds the program's configuration from several sources and puts it into effect. loadAppConfig
 * starts from the built-in keys and lays the system file, the user's file, the environment and the
 * command line over them in that order, a later source replacing an earlier one, then checks the
 * merged result. Loading changes nothing process-wide; applyAppConfig does that afterwards, and
 * savedLoginKey returns the key it put in place. saveServiceUrl writes an address back to the
 * user's file under the same check that loading uses.
 */
#include "app/app_config.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>

#include "platform/crypto/aes_crypto.h"
#include "platform/crypto/login_cipher.h"
#include "platform/engine/settings.h"
#include "platform/files/whole_file.h"
#include "platform/json/json.h"
#include "shell/define.h"

namespace kzc::app {

namespace {

// Built on first use, so it is ready whatever the order of static initialisation. It holds the
// default key until applyAppConfig assigns another, and references handed out by savedLoginKey see
// that change.
std::string& loginKeyInUse() {
    static std::string key(crypto::kDefaultLoginKey);
    return key;
}

// One of the three settings, as each source names it.
struct SettingNames {
    // A pointer to member lets the file, environment and option passes share one table. A further
    // row also needs its option in the list in splitOptions, or the command line refuses it.
    std::string AppConfig::*field;
    const char* fileKey;
    const char* envName;
    const char* option;
};
const SettingNames kSettings[] = {
    {&AppConfig::serviceUrl, "serviceUrl", "KZC_SERVICE_URL", "--service-url"},
    {&AppConfig::recordKey, "recordKey", "KZC_RECORD_KEY", "--record-key"},
    {&AppConfig::loginKey, "loginKey", "KZC_LOGIN_KEY", "--login-key"},
};

// Reads `path` into `config`; `user` tells the user's own file (remembered as the one read).
Status readConfigFile(const std::string& path, bool required, bool user, AppConfig& config) {
    std::error_code ec;
    // With an error code, exists() returns false instead of throwing when the path cannot be
    // examined, so such a path counts as missing.
    if (!std::filesystem::exists(path, ec)) {
        if (required) return fail("configuration file " + path + " does not exist");
        return Ok{};
    }
    auto text = engine::readFileWhole(path);
    if (!text) return fail("configuration file " + path + " cannot be read");
    auto doc = json::parse(*text);
    if (!doc || !doc->is_object()) return fail("configuration file " + path + " is not a JSON object");
    // Values go into `config` as they are met, so a failure halfway leaves it partly changed;
    // loadAppConfig then discards it.
    for (auto& [key, value] : doc->items()) {
        // The headband to use ("sim[,options]" or "bluez"), like --headset.
        if (key == "headset") {
            if (!value.is_string())
                return fail("configuration file " + path + ": \"headset\" must be a string");
            config.headset = value.get<std::string>();
            continue;
        }
        if (key == "statusStrip") {
            if (!value.is_boolean())
                return fail("configuration file " + path + ": \"statusStrip\" must be true or false");
            config.statusStrip = value.get<bool>();
            continue;
        }
        const SettingNames* s = nullptr;
        for (auto& candidate : kSettings) {
            if (key == candidate.fileKey) s = &candidate;
        }
        // A misspelt key stops the loading with its name instead of being passed over.
        if (!s) return fail("configuration file " + path + " has an unknown setting \"" + key + "\"");
        if (!value.is_string())
            return fail("configuration file " + path + ": \"" + key + "\" must be a string");
        config.*(s->field) = value.get<std::string>();
    }
    // Reached once every key was accepted; a missing optional file has returned earlier and leaves
    // configFile alone.
    if (user) config.configFile = path;
    return Ok{};
}

Result<std::string> checkServiceUrl(const std::string& url) {
    const std::string name = "service base address";
    if (url.empty()) {
        return fail(
            name +
            " is not set (KZC_SERVICE_URL, --service-url or \"serviceUrl\" in the configuration file)");
    }
    std::string rest;
    if (url.rfind("http://", 0) == 0) {
        rest = url.substr(7);
    } else if (url.rfind("https://", 0) == 0) {
        rest = url.substr(8);
    } else {
        return fail(name + " \"" + url + "\" must start with http:// or https://");
    }
    // Without any of these characters hostEnd is npos and substr takes everything. A rest of
    // "host:8443/api" gives "host:8443", port included.
    auto hostEnd = rest.find_first_of("/?#");
    std::string host = rest.substr(0, hostEnd);
    // A leading colon is a port without a host, and an "@" would mean user information in front of
    // the host.
    if (host.empty() || host.front() == ':' || host.find('@') != std::string::npos) {
        return fail(name + " \"" + url + "\" has no host");
    }
    if (url.find_first_of("?# \t\r\n") != std::string::npos) {
        return fail(name + " \"" + url + "\" must not hold a query, a fragment or blanks");
    }
    // Every address is the base with a path appended: the base ends in exactly the one "/".
    if (url.back() != '/') return url + "/";
    return url;
}

std::optional<double> parsePositive(const std::string& text) {
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Trailing characters are refused, so "2x" is no number. The negated comparison also refuses
    // NaN, which from_chars can parse and which `v <= 0` would let through.
    if (ec != std::errc() || end != text.data() + text.size() || !(v > 0)) return std::nullopt;
    return v;
}

}  // namespace

std::string headsetChoice(const AppConfig& config) {
    return config.headset.value_or(kRealHeadset);
}

bool simulatedHeadset(const AppConfig& config) {
    // A prefix test, so that "sim" and "sim" followed by options both match.
    return headsetChoice(config).rfind("sim", 0) == 0;
}

EnvLookup processEnvironment() {
    return [](const std::string& name) -> std::optional<std::string> {
        const char* v = std::getenv(name.c_str());
        // An unset variable gives nothing, while one set to an empty text gives an empty string;
        // loadAppConfig treats the two differently.
        if (!v) return std::nullopt;
        return std::string(v);
    };
}

std::string defaultConfigPath(const EnvLookup& env) {
    if (auto xdg = env("XDG_CONFIG_HOME"); xdg && !xdg->empty()) return *xdg + "/kzc/kzc.json";
    if (auto home = env("HOME"); home && !home->empty()) return *home + "/.config/kzc/kzc.json";
    // An empty path means there is no place for the file: loadAppConfig then skips reading it and
    // saveServiceUrl refuses to write.
    return {};
}

Result<std::string> normalServiceUrl(const std::string& url) {
    return checkServiceUrl(url);
}

Status saveServiceUrl(const std::string& userConfigFile, const std::string& url) {
    auto normal = checkServiceUrl(url);
    if (!normal) return fail(normal.error());
    if (userConfigFile.empty()) return fail("there is no place for the configuration file (HOME is not set)");
    namespace fs = std::filesystem;
    json::Json doc = json::Json::object();
    std::error_code ec;
    if (fs::exists(userConfigFile, ec)) {
        auto text = engine::readFileWhole(userConfigFile);
        auto parsed = text ? json::parse(*text) : std::nullopt;
        // A file we cannot read as settings is never replaced by one that would lose them.
        if (!parsed || !parsed->is_object())
            return fail("configuration file " + userConfigFile +
                        " is not a JSON object; it was left as it is");
        doc = *parsed;
    }
    // Replaces this one member in the document just read, so the other settings are written back
    // with it.
    doc["serviceUrl"] = *normal;
    fs::create_directories(fs::path(userConfigFile).parent_path(), ec);
    // create_directories clears `ec` when the folder already exists, so an error here is its own
    // and not left over from exists().
    if (ec) return fail("cannot make the folder of " + userConfigFile + ": " + ec.message());
    // The file may hold the keys too: the user's alone.
    return files::writeFileAtomically(userConfigFile, json::toIndented(doc) + "\n");
}

namespace {

// After splitOptions a valued option has its value and a flag has none; loadAppConfig relies on
// this when it dereferences `value` unchecked.
struct Option {
    std::string name;
    std::optional<std::string> value;
};

// Splits "--name=value" and "--name value"; the error names the first option not known.
Result<std::vector<Option>> splitOptions(const std::vector<std::string>& args) {
    std::vector<Option> options;
    const std::vector<std::string> flags = {"--headless"};
    const std::vector<std::string> valued = {"--config",   "--service-url", "--record-key", "--login-key",
                                             "--data-dir", "--headset",     "--time-scale", "--log"};
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string name = a;
        std::optional<std::string> value;
        // Cuts at the first "=" only, so "--log=a=b" gives the value "a=b".
        if (auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
        }
        bool isFlag = std::find(flags.begin(), flags.end(), name) != flags.end();
        bool isValued = std::find(valued.begin(), valued.end(), name) != valued.end();
        if (!isFlag && !isValued) return fail("unknown option \"" + a + "\"");
        if (isFlag && value) return fail("option " + name + " takes no value");
        if (isValued && !value) {
            if (i + 1 >= args.size()) return fail("option " + name + " needs a value");
            // Takes the next argument whatever it looks like and steps over it: "--log --headless"
            // names a log file "--headless".
            value = args[++i];
        }
        options.push_back({name, value});
    }
    return options;
}

}  // namespace

// Checks the names and whether values are present, without reading a file or judging a value; a
// bad --time-scale is found by loadAppConfig.
Status checkAppOptions(const std::vector<std::string>& args) {
    auto options = splitOptions(args);
    if (!options) return fail(options.error());
    return Ok{};
}

Result<AppConfig> loadAppConfig(const std::vector<std::string>& args, const EnvLookup& env,
                                const ConfigSources& sources) {
    AppConfig config;
    config.recordKey = std::string(crypto::AESCrypto::kDefaultKey);
    config.loginKey = std::string(crypto::kDefaultLoginKey);

    // The configuration file comes first of all.
    auto split = splitOptions(args);
    if (!split) return fail(split.error());
    const std::vector<Option>& options = *split;

    std::string configPath = defaultConfigPath(env);
    bool required = false;
    // --config is looked up ahead of the other options because it decides which file they
    // override. Naming a file makes its absence an error, whereas the default file may be missing.
    for (auto& o : options) {
        if (o.name == "--config") {
            configPath = *o.value;
            required = true;
        }
    }
    // The system-wide file first (an administrator's address for every operator), the user's over it.
    if (!sources.systemFile.empty()) {
        auto read = readConfigFile(sources.systemFile, false, false, config);
        if (!read) return fail(read.error());
    }
    // Set even when the file does not exist yet, unlike configFile, which is set after a
    // successful read.
    config.userConfigFile = configPath;
    if (!configPath.empty()) {
        auto read = readConfigFile(configPath, required, true, config);
        if (!read) return fail(read.error());
    }
    for (auto& s : kSettings) {
        // A variable set to an empty text still overrides: an empty KZC_SERVICE_URL clears the
        // address from the files.
        if (auto v = env(s.envName)) config.*(s.field) = *v;
    }
    // Options apply in the order given, so the last of a repeated option wins.
    for (auto& o : options) {
        for (auto& s : kSettings) {
            if (o.name == s.option) config.*(s.field) = *o.value;
        }
        if (o.name == "--data-dir") config.dataDir = o.value;
        if (o.name == "--headset") config.headset = o.value;
        if (o.name == "--log") config.logFile = o.value;
        if (o.name == "--headless") config.headless = true;
        if (o.name == "--time-scale") {
            config.timeScale = parsePositive(*o.value);
            if (!config.timeScale)
                return fail("option --time-scale \"" + *o.value + "\" must be a positive number");
        }
    }

    // A missing address passes here when the sources do not require one, but applyAppConfig
    // refuses it later.
    if (!config.serviceUrl.empty() || sources.addressRequired) {
        auto url = checkServiceUrl(config.serviceUrl);
        if (!url) return fail(url.error());
        config.serviceUrl = *url;
    }
    // Keys are checked after the merge, so a bad key in a file does no harm when a later source
    // replaces it.
    if (auto s = crypto::AESCrypto::validateKey(config.recordKey); !s) return fail(s.error());
    if (auto s = crypto::validateLoginKey(config.loginKey); !s) return fail(s.error());
    return config;
}

Status applyAppConfig(const AppConfig& config) {
    auto url = checkServiceUrl(config.serviceUrl);
    if (!url) return fail(url.error());
    if (auto s = crypto::validateLoginKey(config.loginKey); !s) return s;
    // The last step that can report a failure comes before the two assignments, so a refused
    // configuration leaves the base address and the login key as they were.
    if (auto s = crypto::AESCrypto::setKey(config.recordKey); !s) return s;
    shell::Define::setBaseAddress(*url);
    loginKeyInUse() = config.loginKey;
    return Ok{};
}

const std::string& savedLoginKey() {
    return loginKeyInUse();
}

}  // namespace kzc::app
