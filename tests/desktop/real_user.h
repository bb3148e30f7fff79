// A person at the window: the pointer and the keyboard as the window system delivers them. Every
// event goes to a top-level QWindow at a position inside it, so Qt's own hit-testing decides
// which widget gets it, as it does for a real mouse; nothing is sent to a widget directly.
#pragma once

#include <QtTest/qtestspontaneevent.h>
#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <functional>

namespace kzc::desktop::test {

class RealUser {
  public:
    // `topLevel` gives the app's window; `settle` runs after each action (a frame of the app, say).
    RealUser(std::function<QWidget*()> topLevel, std::function<void()> settle)
        : top_(std::move(topLevel)), settle_(std::move(settle)) {}

    // The middle of `w`, in the coordinates of its top-level window.
    static QPoint centreOf(const QWidget& w) { return w.mapTo(w.window(), w.rect().center()); }
    static QWindow* windowOf(const QWidget& w) { return w.window()->windowHandle(); }

    void clickAt(QWindow* window, QPoint at) {
        // A window manager gives the keyboard to the window clicked; Xvfb has none, and Qt makes
        // the window anew when its first OpenGL view appears.
        if (!window->isActive()) {
            window->requestActivate();
            (void)QTest::qWaitForWindowActive(window, 1000);
        }
        QTest::mouseMove(window, at);
        QTest::mouseClick(window, Qt::LeftButton, {}, at);
        settle_();
    }
    void clickAt(QPoint at) { clickAt(top_()->windowHandle(), at); }
    // A click where `w` is drawn, on whatever window shows it.
    void clickOn(const QWidget& w) { clickAt(windowOf(w), centreOf(w)); }

    void key(Qt::Key key, Qt::KeyboardModifiers mods = {}) { key_(top_()->windowHandle(), key, mods); }
    void key(QWindow* window, Qt::Key key, Qt::KeyboardModifiers mods = {}) { key_(window, key, mods); }
    // Typing `text` into whatever has the focus of `window`, a key per character.
    void type(const QString& text) { type(top_()->windowHandle(), text); }
    void type(QWindow* window, const QString& text) {
        for (QChar c : text) {
            char ascii = c.toLatin1();
            if (c.unicode() < 128 && ascii != 0) {
                QTest::keyClick(window, ascii);
            } else {
                QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, QString(c), Qt::NoModifier);
            }
        }
        settle_();
    }
    // The wheel turned by `notches` (positive: away from the person) over `at`.
    void wheel(QPoint at, int notches) {
        QWindow* window = top_()->windowHandle();
        QPointF global = window->mapToGlobal(at);
        QWheelEvent e(at, global, QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        // As from the window system: a wheel turn nobody under the pointer takes goes on to the
        // parents (a list under its rows); Qt propagates only such events.
        QSpontaneKeyEvent::setSpontaneous(&e);
        QApplication::sendEvent(window, &e);
        settle_();
    }

  private:
    void key_(QWindow* window, Qt::Key key, Qt::KeyboardModifiers mods) {
        QTest::keyClick(window, key, mods);
        settle_();
    }

    std::function<QWidget*()> top_;
    std::function<void()> settle_;
};

}  // namespace kzc::desktop::test
