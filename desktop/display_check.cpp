/*
 * Tries the X display once with a bare xcb connection and turns a failure into a message for the
 * terminal; cases that are not plainly X return no problem and are left to Qt.
 */
#include "desktop/display_check.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace kzc::desktop {

namespace {

// An unset variable and an empty one both come back as "", so callers need only one test.
std::string environment(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace

std::optional<std::string> displayProblem() {
    const std::string platform = environment("QT_QPA_PLATFORM");
    // Another platform plugin (offscreen, wayland...) is not X: Qt's own check stands there.
    if (!platform.empty() && platform.rfind("xcb", 0) != 0) return std::nullopt;
    if (platform.empty() && !environment("WAYLAND_DISPLAY").empty()) return std::nullopt;
    const std::string display = environment("DISPLAY");
    if (display.empty()) return std::nullopt;
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    // xcb_connect reports failure through the connection's error state, not a null pointer, and
    // even a failed connection must be disconnected to free it.
    const bool answers = connection && xcb_connection_has_error(connection) == 0;
    if (connection) xcb_disconnect(connection);
    if (answers) return std::nullopt;
    return "DISPLAY=" + display +
           " cannot be opened (no X server answers there, or it refuses this user), so no window can open.\n"
           "Start kzc on a running desktop, or run it without a window: kzc --headless ... (kzc --help tells "
           "how), or unset DISPLAY.";
}

}  // namespace kzc::desktop
