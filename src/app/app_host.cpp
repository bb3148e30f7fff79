/*
 * Brings the app up in a fixed order. AppHost::create makes the host and runs init, which applies
 * the configuration, opens the log, builds the engine and then attaches HTTP, the headband, audio
 * and the file picker to it. No scene is loaded until start is called on the finished host. The
 * destructor takes the parts down again, scenes first and the file log last. The HTTP client and
 * the current file picker are set process-wide and cleared by the destructor, so only one host may
 * be alive at a time.
 */
#include "app/app_host.h"

#include <malloc.h>

#include <cstdlib>
#include <filesystem>

#include "display/register_components.h"
#include "headset/ble_port.h"
#include "headset/register_components.h"
#include "headset/signal_status_board.h"
#include "measurement/register_components.h"
#include "platform/base/debug_log.h"
#include "platform/base/install_layout.h"
#include "platform/ble/simulated_headband.h"
#include "platform/ble/simulator_options.h"
#include "platform/files/whole_file.h"
#include "platform/http/curl_http_client.h"
#include "platform/picker/scripted_file_picker.h"
#include "records/register_components.h"
#include "service/http_access.h"
#include "service/register_components.h"
#include "shell/register_components.h"
#include "subject/register_components.h"
#ifdef KZC_HAVE_QT_BLUETOOTH
#include "platform/ble/qt/qt_bluetooth_central.h"
#endif

namespace kzc::app {

// A variable that is set but empty counts as unset: with XDG_DATA_HOME="" and HOME="/home/a" the
// result is "/home/a/.local/share/kzc". The temporary folder is used only when neither variable
// gives a path.
std::string defaultDataFolder() {
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/kzc";
    if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.local/share/kzc";
    return (std::filesystem::temp_directory_path() / "kzc").string();
}

void AppHost::registerAll(engine::ComponentRegistry& r) {
    shell::registerShellComponents(r);
    headset::registerHeadsetComponents(r);
    measurement::registerMeasurementComponents(r);
    display::registerDisplayComponents(r);
    subject::registerSubjectComponents(r);
    records::registerRecordsComponents(r);
    service::registerServiceComponents(r);
}

AppHost::AppHost(HostOptions options) : options_(std::move(options)) {}

Result<std::unique_ptr<AppHost>> AppHost::create(HostOptions options) {
    // Pictures are large and short-lived, and are decoded on a worker thread: buffers from 1 MiB
    // up get mappings of their own, returned to the system when freed, instead of growing (and
    // keeping) a heap per thread.
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<AppHost> host(new AppHost(std::move(options)));
    // On failure the host is destroyed on return, so the destructor has to cope with an init that
    // stopped at any step, even before engine_ exists.
    if (Status st = host->init(); !st) return Error{st.error()};
    return host;
}

Status AppHost::init() {
    const auto& cfg = options_.config;
    // Comes before the engine and its scenes, so that the service addresses and keys are in place
    // before a component can use them.
    if (Status st = app::applyAppConfig(cfg); !st) return st;
    // The sink is added this early so that messages from the rest of init reach the file. A folder
    // that cannot be created does not stop the start, as its result is dropped.
    if (cfg.logFile) {
        (void)files::createPrivateFolders(std::filesystem::path(*cfg.logFile).parent_path());
        fileLog_ = makeFileLogSink(*cfg.logFile);
        kzc::Debug::addSink(fileLog_);
    }

    engine::EngineOptions eo;
    eo.dataFolder = cfg.dataDir ? *cfg.dataDir : defaultDataFolder();
    eo.resourceFolders = {install::orBuildTree(install::installedResourcesFolder(), KZC_RESOURCES_DIR)};
    eo.randomSeed = options_.seed;
    if (options_.virtualTime) {
        eo.clock = std::make_unique<engine::VirtualClock>(0.02);
    } else {
        eo.clock = std::make_unique<engine::RealClock>(options_.timeScale);
    }
    eo.drawn = options_.drawn;
    // The ports below are given *engine_, so the engine must exist before them and outlive them in
    // the destructor.
    engine_ = std::make_unique<engine::Engine>(std::move(eo));
    registerAll(engine_->registry());

    service::Http::install(*engine_, std::make_unique<http::CurlHttpClient>());

    // The signal's live figures, beside the scenes and kept across them.
    engine::Object* status = engine_->createObject("SignalStatusBoard");
    auto& board = status->addComponent<headset::SignalStatusBoard>();
    board.enabled = cfg.statusStrip;
    board.simulatedHeadset = app::simulatedHeadset(cfg);
    engine_->dontDestroyOnLoad(status);

    // The local variable hides the function of the same name, hence the app:: in front of the
    // call.
    const std::string headsetChoice = app::headsetChoice(cfg);
    if (app::simulatedHeadset(cfg)) {
        auto parsed = ble::parseOptions(headsetChoice);
        if (!parsed) return fail("--headset: " + parsed.error());
        auto sim = std::make_shared<ble::SimulatedHeadband>(*parsed);
        // A plain pointer for simulatedHeadband(); it owns nothing and relies on the port made in
        // the next line for the headband's lifetime.
        simulated_ = sim.get();
        ble_ = std::make_unique<headset::BlePort>(*engine_, sim);
        // Nobody may take invented EEG for a child's: the log, the window and the terminal say so.
        kzc::Debug::log("The headband is simulated (" + headsetChoice +
                        "): the EEG is invented, not measured");
#ifdef KZC_HAVE_QT_BLUETOOTH
    } else if (headsetChoice == "bluez") {
        // The system's Bluetooth stack through Qt Bluetooth.
        ble_ = std::make_unique<headset::BlePort>(*engine_, qt_bluetooth::makeQtBluetoothCentral(*engine_));
#endif
    } else {
        // Also reached for "bluez" itself when the build lacks Qt Bluetooth, because that branch
        // is then compiled out.
        return fail("--headset: \"" + headsetChoice +
                    "\" is not available in this build (use sim[,options])");
    }
    if (options_.audioOutput) engine_->audio().addOutput(options_.audioOutput);
    if (options_.filePicker) {
        // The host does not own a supplied picker: it must stay alive until the destructor has
        // cleared the current one.
        picker::FilePicker::setCurrent(options_.filePicker);
    } else {
        scriptedPicker_ = std::make_unique<picker::ScriptedFilePicker>();
        scriptedPicker_->attach(*engine_);
        picker::FilePicker::setCurrent(scriptedPicker_.get());
    }
    return Ok{};
}

bool AppHost::start() {
    return engine_->loadSceneNow("Login");
}

AppHost::~AppHost() {
    if (engine_) {
        // Scenes go before the ports they call.
        engine_->unloadAll();
    }
    // The Bluetooth port and the scripted picker were both attached to the engine, so they are let
    // go while it still exists.
    ble_.reset();
    service::Http::uninstall();
    if (scriptedPicker_) scriptedPicker_->detach();
    picker::FilePicker::setCurrent(nullptr);
    engine_.reset();
    headset::Ble::setCentral(nullptr);
    // Removed last, so that messages logged during the teardown still reach the file.
    if (fileLog_) kzc::Debug::removeSink(fileLog_);
}

}  // namespace kzc::app
