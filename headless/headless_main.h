// `kzc --headless`: the real scenes and controllers with no presenter, driven by a scripted
// operator (a built-in road or a script of steps).
#pragma once

#include <string>
#include <vector>

namespace kzc::headless {

// `args` are the command-line arguments after the program name. Returns the exit code: 0 when
// the road ended on the end view (or the script ran through), non-zero with the shown message.
int runHeadless(const std::vector<std::string>& args);

// What `kzc --help` (or -h) prints: both modes, every option, the simulated headband's options,
// the configuration file's keys and the environment variables.
extern const char* const kHelpText;
// Whether `args` ask for the help text.
bool asksForHelp(const std::vector<std::string>& args);

}  // namespace kzc::headless
