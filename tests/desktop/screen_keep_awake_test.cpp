// Keeping the screen on, against a screensaver and logind stand-in on private buses
// (desktop_bus_standin.py): the window holds both inhibitions while the app asks for it and
// releases them when the wish is cleared or the window goes away; a bus without the services is
// logged once and changes nothing else.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QThread>
#include <cstdlib>
#include <memory>
#include <vector>

#include "../engine/engine_fixture.h"
#include "desktop/app_window.h"
#include "desktop/screen_keep_awake.h"
#include "platform/base/debug_log.h"

namespace kzc::desktop {
namespace {

QApplication& qtApp() {
    static int argc = 1;
    static char name[] = "kzc_screen_keep_awake_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The cookies the screensaver stand-in holds.
std::vector<uint> screenSaverHeld() {
    auto call = QDBusMessage::createMethodCall("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                               "org.freedesktop.ScreenSaver", "Held");
    QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    std::vector<uint> held;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return held;
    const auto arg = reply.arguments().at(0).value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        uint cookie = 0;
        arg >> cookie;
        held.push_back(cookie);
    }
    arg.endArray();
    return held;
}

struct Inhibitor {
    QString what, who, why, mode;
};

std::vector<Inhibitor> logindInhibitors() {
    auto call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                               "org.freedesktop.login1.Manager", "ListInhibitors");
    QDBusMessage reply = QDBusConnection::systemBus().call(call);
    std::vector<Inhibitor> out;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return out;
    const auto arg = reply.arguments().at(0).value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        Inhibitor i;
        uint uid = 0, pid = 0;
        arg.beginStructure();
        arg >> i.what >> i.who >> i.why >> i.mode >> uid >> pid;
        arg.endStructure();
        out.push_back(i);
    }
    arg.endArray();
    return out;
}

// logind drops an inhibitor when its lock's last copy closes, on its own time.
bool logindCountBecomes(std::size_t n) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000) {
        if (logindInhibitors().size() == n) return true;
        QThread::msleep(20);
    }
    return false;
}

class KeepAwake : public ::testing::Test {
  protected:
    void SetUp() override {
        qtApp();
        kzc::Debug::setStderr(false);
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS") || !QDBusConnection::sessionBus().isConnected() ||
            !QDBusConnection::systemBus().isConnected())
            GTEST_SKIP() << "needs the private buses of desktop_bus_standin.py";
    }
};

TEST_F(KeepAwake, TheWindowHoldsBothWhileAskedAndReleasesThem) {
    auto engine = kzc::testing::makeEngine(kzc::testing::freshFolder("keep-awake"));
    auto window = std::make_unique<AppWindow>(*engine);
    window->setRunning(false);

    window->step();  // nobody has asked yet
    EXPECT_TRUE(screenSaverHeld().empty());
    EXPECT_TRUE(logindInhibitors().empty());

    engine->application().neverSleep = true;
    for (int i = 0; i < 3; ++i) window->step();  // held once, however many frames
    EXPECT_EQ(screenSaverHeld().size(), 1u);
    auto locks = logindInhibitors();
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(locks[0].what, "idle:sleep");
    EXPECT_EQ(locks[0].mode, "block");
    EXPECT_EQ(locks[0].who, "kzc");

    engine->application().neverSleep = false;
    window->step();
    EXPECT_TRUE(screenSaverHeld().empty());
    EXPECT_TRUE(logindCountBecomes(0));

    // Asked again, then the window closes with the app: released at its end.
    engine->application().neverSleep = true;
    window->step();
    EXPECT_EQ(screenSaverHeld().size(), 1u);
    EXPECT_TRUE(logindCountBecomes(1));
    window.reset();
    EXPECT_TRUE(screenSaverHeld().empty());
    EXPECT_TRUE(logindCountBecomes(0));
}

TEST_F(KeepAwake, MissingServicesAreLoggedOnceAndNothingElseHappens) {
    // Each bus asked for the other's service: neither is there.
    const QString session = QString::fromLocal8Bit(std::getenv("DBUS_SESSION_BUS_ADDRESS"));
    const QString system = QString::fromLocal8Bit(std::getenv("DBUS_SYSTEM_BUS_ADDRESS"));
    kzc::CaptureLog log;
    {
        ScreenKeepAwake keep(QDBusConnection::connectToBus(system, "swapped-session"),
                             QDBusConnection::connectToBus(session, "swapped-system"));
        for (int i = 0; i < 3; ++i) {
            keep.follow(true);
            EXPECT_TRUE(keep.holding());
            keep.follow(false);
        }
        keep.follow(true);
    }
    EXPECT_EQ(log.countContaining("org.freedesktop.ScreenSaver"), 1);
    EXPECT_EQ(log.countContaining("org.freedesktop.login1"), 1);
    EXPECT_TRUE(screenSaverHeld().empty());
    EXPECT_TRUE(logindInhibitors().empty());

    // No bus at all behaves the same.
    kzc::CaptureLog none;
    {
        ScreenKeepAwake keep(QDBusConnection::connectToBus("unix:path=/nonexistent/kzc-no-bus", "none-1"),
                             QDBusConnection::connectToBus("unix:path=/nonexistent/kzc-no-bus", "none-2"));
        keep.follow(true);
        keep.follow(false);
        keep.follow(true);
    }
    EXPECT_EQ(none.countContaining("unavailable"), 2);
}

}  // namespace
}  // namespace kzc::desktop
