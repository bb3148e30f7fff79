#include "qt_event_pump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <cmath>

namespace kzc::qt_bluetooth {

namespace {
// A wall clock lagging further than this behind (slow frames) is not made up for later.
constexpr double kMaxLagSeconds = 0.25;
}  // namespace

void ensureQtApplication() {
    static int argc = 1;
    static char name[] = "kzc";
    static char* argv[] = {name, nullptr};
    // Made once and never destroyed: tearing Qt down among the other static destructors at
    // exit crashes, and nothing needs it gone before the process ends.
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

void PacedEventPump::pump(double engineSeconds) {
    using namespace std::chrono;
    // Frames driven from a running Qt loop (the window's timer): that loop delivers the events.
    if (QThread::currentThread()->loopLevel() > 0) return;
    const auto wallNow = steady_clock::now();
    if (!anchored_) {
        anchored_ = true;
        engineAnchor_ = engineSeconds;
        wallAnchor_ = wallNow;
    }
    const double wallElapsed = duration<double>(wallNow - wallAnchor_).count();
    const double ahead = (engineSeconds - engineAnchor_) - wallElapsed;
    if (ahead < -kMaxLagSeconds) {
        // Behind: start counting again from here instead of racing to catch up.
        engineAnchor_ = engineSeconds;
        wallAnchor_ = wallNow;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (ahead > 0) {
        QEventLoop wait;
        QTimer::singleShot(static_cast<int>(std::lround(ahead * 1000.0)), &wait, &QEventLoop::quit);
        wait.exec();
    }
}

}  // namespace kzc::qt_bluetooth
