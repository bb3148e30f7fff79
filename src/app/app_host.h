// The composition root: makes the engine from the configuration, registers every subsystem's
// components, installs the ports (HTTP on libcurl, Bluetooth LE, audio, file picker, Android
// calls) and loads the first scene. The headless operator and the window both start from here.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/app_config.h"
#include "platform/base/debug_log.h"
#include "platform/base/result.h"
#include "platform/engine/engine.h"

namespace kzc::ble {
class SimulatedHeadband;
}
namespace kzc::headset {
class BlePort;
}
namespace kzc::picker {
class FilePicker;
class ScriptedFilePicker;
}  // namespace kzc::picker

namespace kzc::app {

struct HostOptions {
    app::AppConfig config;
    // Virtual time (frames as fast as the machine allows) or the real clock times a scale.
    bool virtualTime = true;
    double timeScale = 1.0;
    std::uint64_t seed = 0;
    // Extra ports a window supplies; null keeps the headless ones.
    std::shared_ptr<engine::AudioOutput> audioOutput;
    picker::FilePicker* filePicker = nullptr;  // default: a scripted picker
    // Whether a presenter draws the scenes (see EngineOptions::drawn).
    bool drawn = true;
};

class AppHost {
  public:
    static Result<std::unique_ptr<AppHost>> create(HostOptions options);
    ~AppHost();
    AppHost(const AppHost&) = delete;
    AppHost& operator=(const AppHost&) = delete;

    engine::Engine& engine() { return *engine_; }
    // The simulated headband, when the headset option chose it.
    ble::SimulatedHeadband* simulatedHeadband() const { return simulated_; }
    const HostOptions& options() const { return options_; }
    // Loads the login scene.
    bool start();

    // Every subsystem's component types, for tests that build their own engine.
    static void registerAll(engine::ComponentRegistry& registry);

  private:
    explicit AppHost(HostOptions options);
    Status init();

    HostOptions options_;
    std::unique_ptr<engine::Engine> engine_;
    std::unique_ptr<headset::BlePort> ble_;
    ble::SimulatedHeadband* simulated_ = nullptr;
    std::shared_ptr<kzc::LogSink> fileLog_;
    std::unique_ptr<picker::ScriptedFilePicker> scriptedPicker_;
};

// The user's data folder: $XDG_DATA_HOME/kzc or ~/.local/share/kzc.
std::string defaultDataFolder();

}  // namespace kzc::app
