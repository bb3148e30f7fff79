// `kzc`: the scripted headless run, in a program that links no Qt. The windowed app is
// `kzc-desktop` beside it (when this build has one): `kzc` becomes that program, with the same
// arguments, for a window (a display and no --headless) and for a headless run on the system's
// Bluetooth stack (`--headset bluez`), which needs Qt.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "headless/headless_main.h"
#include "platform/base/install_layout.h"

namespace {

// The windowed program: installed, in the private program folder; in the build tree, beside this
// one. "" when there is none.
std::string windowProgram() {
    const std::string folder =
        kzc::install::orBuildTree(kzc::install::installedProgramFolder(), kzc::install::executableFolder());
    if (folder.empty()) return {};
    const std::string candidate = (std::filesystem::path(folder) / "kzc-desktop").string();
    return ::access(candidate.c_str(), X_OK) == 0 ? candidate : std::string();
}

bool displayAvailable() {
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// Replaces this process with `program`, argv unchanged; returns only when that fails.
int becomeProgram(const std::string& program, char** argv) {
    ::execv(program.c_str(), argv);
    std::fprintf(stderr, "kzc: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
    return 2;
}

// The same with this program's name and `args`.
int becomeProgram(const std::string& program, char* name, const std::vector<std::string>& args) {
    std::vector<char*> argv{name};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return becomeProgram(program, argv.data());
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const std::string window = windowProgram();
    // Lets scripts ask whether this build has a window.
    if (args.size() == 1 && args[0] == "--has-window") return window.empty() ? 1 : 0;
    const bool headless = std::find(args.begin(), args.end(), "--headless") != args.end();
    if (!window.empty() && !headless && displayAvailable() && !kzc::headless::asksForHelp(args))
        return becomeProgram(window, argv);
    kzc::headless::BluezElsewhere bluez;
    if (!window.empty())
        bluez = [&](const std::vector<std::string>& handed) {
            return becomeProgram(window, argv[0], handed);
        };
    return kzc::headless::runHeadless(args, bluez);
}
