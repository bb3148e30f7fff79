/*
 * Keeps two independent inhibitions, one per bus, in step with a single wish. A change of the wish
 * leads from follow() to acquire() or release(); acquire() stores what each service hands back, a
 * cookie from the session bus and a file descriptor from the system bus, and release() needs
 * exactly those to undo the hold. Either service may fail without affecting the other.
 */
#include "desktop/screen_keep_awake.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QString>
#include <string>

#include "platform/base/debug_log.h"

namespace kzc::desktop {

namespace {

// A bus call never holds the window for long: a service that does not answer counts as absent.
constexpr int kCallTimeoutMs = 2000;
const QString kApplication = QStringLiteral("kzc");
const QString kReason = QStringLiteral("a brain-function measurement keeps the screen on");

QDBusMessage screenSaverCall(const char* method) {
    return QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
        QStringLiteral("org.freedesktop.ScreenSaver"), QString::fromLatin1(method));
}

// The caller owns the flag, one per service, so repeated failures of one service give one log line
// and don't silence the other.
void reportOnce(bool& reported, const std::string& what, const QDBusError& error) {
    if (reported) return;
    reported = true;
    kzc::Debug::log(what + " unavailable, the screen may dim: " + error.name().toStdString() + " " +
                    error.message().toStdString());
}

}  // namespace

ScreenKeepAwake::ScreenKeepAwake()
    : ScreenKeepAwake(QDBusConnection::sessionBus(), QDBusConnection::systemBus()) {}

ScreenKeepAwake::ScreenKeepAwake(QDBusConnection session, QDBusConnection system)
    : session_(std::move(session)), system_(std::move(system)) {}

ScreenKeepAwake::~ScreenKeepAwake() {
    release();
}

void ScreenKeepAwake::follow(bool wanted) {
    // holding_ records the wish, not its success. acquire() sets it even when both calls fail, so
    // a missing service is not called again until the wish has gone false and come back.
    if (wanted == holding_) return;
    if (wanted) {
        acquire();
    } else {
        release();
    }
}

void ScreenKeepAwake::acquire() {
    holding_ = true;
    QDBusMessage inhibit = screenSaverCall("Inhibit");
    inhibit << kApplication << kReason;
    QDBusReply<std::uint32_t> cookie = session_.call(inhibit, QDBus::Block, kCallTimeoutMs);
    if (cookie.isValid()) {
        screenSaverCookie_ = cookie.value();
    } else {
        reportOnce(screenSaverReported_, "The screensaver inhibition (org.freedesktop.ScreenSaver)",
                   cookie.error());
    }

    QDBusMessage lock = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    lock << QStringLiteral("idle:sleep") << kApplication << kReason << QStringLiteral("block");
    QDBusReply<QDBusUnixFileDescriptor> fd = system_.call(lock, QDBus::Block, kCallTimeoutMs);
    if (fd.isValid() && fd.value().isValid()) {
        // The descriptor is shared by reference count, so this copy keeps the lock open after the
        // reply goes out of scope.
        sleepLock_ = fd.value();
    } else {
        reportOnce(logindReported_, "The idle and sleep inhibitor (org.freedesktop.login1)", fd.error());
    }
}

void ScreenKeepAwake::release() {
    holding_ = false;
    // Set only if Inhibit succeeded, so release() also suits an object that holds nothing, as in
    // the destructor.
    if (screenSaverCookie_) {
        QDBusMessage uninhibit = screenSaverCall("UnInhibit");
        uninhibit << *screenSaverCookie_;
        session_.call(uninhibit, QDBus::Block, kCallTimeoutMs);
        screenSaverCookie_.reset();
    }
    // Our copy of the lock is the last one: closing it ends the inhibitor.
    sleepLock_ = QDBusUnixFileDescriptor();
}

}  // namespace kzc::desktop
