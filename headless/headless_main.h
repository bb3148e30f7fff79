// `kzc --headless`: the real scenes and controllers with no presenter, driven by a scripted
// operator (a built-in road or a script of steps).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kzc::headless {

// `args` are the command-line arguments after the program name. Returns the exit code: 0 when
// the road ended on the end view (or the script ran through), non-zero with the shown message.
// `bluezElsewhere`, when set, runs a `--headset bluez` run in another program (this one has no
// Qt Bluetooth) with the arguments it is given, and gives its exit code.
using BluezElsewhere = std::function<int(const std::vector<std::string>& args)>;
int runHeadless(const std::vector<std::string>& args, const BluezElsewhere& bluezElsewhere = {});

// What `kzc --help` (or -h) prints: both modes, every option, the simulated headband's options,
// the configuration file's keys and the environment variables.
extern const char* const kHelpText;
// Whether `args` ask for the help text.
bool asksForHelp(const std::vector<std::string>& args);

}  // namespace kzc::headless
