// Whether the display that the environment names answers, asked before Qt is started: Qt aborts
// the process when it cannot open its display, with nothing a person could act on.
#pragma once

#include <optional>
#include <string>

namespace kzc::desktop {

// What is wrong with the display, and how to go on; none when it answers (or when the window
// system is one Qt is told to use instead of X, which Qt then checks itself).
std::optional<std::string> displayProblem();

}  // namespace kzc::desktop
