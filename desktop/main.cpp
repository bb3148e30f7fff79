// The windowed program (`kzc` starts it in its place): the windowed app when a display exists, the
// scripted headless run otherwise (or with --headless), here with the Qt Bluetooth adapter.
#include <QApplication>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "desktop/app_window.h"
#include "desktop/display_check.h"
#include "desktop/first_start_dialog.h"
#include "desktop/platform_hooks.h"
#include "desktop/qt_audio_output.h"
#include "desktop/qt_file_picker.h"
#include "desktop/qt_translations.h"
// AppHost holds these by unique_ptr: their types must be complete where it is made.
#include "app/app_host.h"
#include "headless/headless_main.h"
#include "platform/files/whole_file.h"
#include "platform/picker/scripted_file_picker.h"

namespace {

bool displayAvailable() {
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Lets scripts ask whether this build has a window.
    if (args.size() == 1 && args[0] == "--has-window") return 0;
    if (kzc::headless::asksForHelp(args)) {
        std::cout << kzc::headless::kHelpText;
        return 0;
    }
    bool headless = std::find(args.begin(), args.end(), "--headless") != args.end();
    if (headless || !displayAvailable()) return kzc::headless::runHeadless(args);
    if (auto known = kzc::app::checkAppOptions(args); !known) {
        std::cerr << "kzc: " << known.error() << "\n";
        return 2;
    }
    if (auto problem = kzc::desktop::displayProblem()) {
        std::cerr << "kzc: " << *problem << "\n";
        return 2;
    }

    QApplication app(argc, argv);
    // Qt's own dialogs (the file dialog) speak the app's language.
    if (!kzc::desktop::installQtTranslations()) std::cerr << "kzc: Qt's Chinese texts are not installed\n";
    // The window may start without a service address: it asks for one first.
    const kzc::app::ConfigSources sources{.addressRequired = false};
    auto config = kzc::app::loadAppConfig(args, kzc::app::processEnvironment(), sources);
    if (!config.ok()) {
        std::cerr << "kzc: " << config.error() << "\n";
        return 2;
    }
    if (config.value().serviceUrl.empty()) {
        const std::string file = config.value().userConfigFile;
        kzc::desktop::FirstStartDialog first(
            file, {kzc::app::normalServiceUrl,
                   [file](const std::string& url) { return kzc::app::saveServiceUrl(file, url); }});
        if (first.exec() != QDialog::Accepted) return 0;
        // Read again, so that the saved address takes its place among the other sources.
        config = kzc::app::loadAppConfig(args, kzc::app::processEnvironment());
        if (!config.ok()) {
            std::cerr << "kzc: " << config.error() << "\n";
            return 2;
        }
    }
    kzc::app::HostOptions options;
    options.config = config.value();
    // The same data folder and log file as a headless run.
    if (!options.config.dataDir) options.config.dataDir = kzc::app::defaultDataFolder();
    if (!options.config.logFile) options.config.logFile = *options.config.dataDir + "/kzc.log";
    options.virtualTime = false;
    options.timeScale = options.config.timeScale.value_or(1.0);
    // Every debug line goes to kzc.log from here on (the host's own parts log as they are made);
    // the terminal keeps the program's messages.
    (void)kzc::files::createPrivateFolders(std::filesystem::path(*options.config.logFile).parent_path());
    const auto fileLog = kzc::makeFileLogSink(*options.config.logFile);
    kzc::Debug::addSink(fileLog);
    kzc::Debug::setStderr(false);
    options.config.logFile.reset();  // the host would open a second sink on the same file
    options.audioOutput = std::make_shared<kzc::desktop::QtAudioOutput>();
    auto host = kzc::app::AppHost::create(std::move(options));
    if (!host.ok()) {
        std::cerr << "kzc: " << host.error() << "\n";
        return 2;
    }
    kzc::engine::Engine& engine = host.value()->engine();
    kzc::desktop::installPlatformHooks(engine);
    kzc::desktop::AppWindow window(engine);
    kzc::desktop::QtFilePicker picker(engine, &window);
    kzc::picker::FilePicker::setCurrent(&picker);
    if (!host.value()->start()) {
        std::cerr << "kzc: the first scene did not load\n";
        return 2;
    }
    window.show();
    return app.exec();
}
