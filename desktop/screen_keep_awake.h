// Keeps the screen on while the app asks for it (Application::neverSleep): a screensaver
// inhibition on the session bus (org.freedesktop.ScreenSaver) and, where logind is reachable on
// the system bus, an idle and sleep inhibitor lock. Both are released when the wish is cleared
// and when this object goes away. A service that is not there is logged once; nothing fails.
#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <cstdint>
#include <optional>

namespace kzc::desktop {

class ScreenKeepAwake {
  public:
    // The desktop's own buses by default; tests pass connections to private ones.
    ScreenKeepAwake();
    ScreenKeepAwake(QDBusConnection session, QDBusConnection system);
    ~ScreenKeepAwake();
    ScreenKeepAwake(const ScreenKeepAwake&) = delete;
    ScreenKeepAwake& operator=(const ScreenKeepAwake&) = delete;

    // Holds the inhibitions while `wanted`, releases them once it is not; cheap when unchanged.
    void follow(bool wanted);
    bool holding() const { return holding_; }

  private:
    void acquire();
    void release();

    QDBusConnection session_;
    QDBusConnection system_;
    bool holding_ = false;
    std::optional<std::uint32_t> screenSaverCookie_;
    QDBusUnixFileDescriptor sleepLock_;  // closing it ends logind's inhibitor
    bool screenSaverReported_ = false;
    bool logindReported_ = false;
};

}  // namespace kzc::desktop
