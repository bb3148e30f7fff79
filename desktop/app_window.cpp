/*
 * Drives the engine from a timer: a tick runs one frame, then the presenter, the status strip and
 * the badge are synced to the result. Esc and Enter arrive as window shortcuts and act on the
 * presenter's top dialog; Enter can also go on to the focused widget. A quit asked for by the
 * engine and a close by the operator both end in closeEvent, where quitting_ tells them apart and
 * lets the first through without a question.
 */
#include "desktop/app_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QShortcut>
#include <QVBoxLayout>

#include "desktop/scene_presenter.h"
#include "desktop/simulation_badge.h"
#include "desktop/status_strip.h"

namespace kzc::desktop {

AppWindow::AppWindow(engine::Engine& engine, QWidget* parent) : QWidget(parent), engine_(engine) {
    setWindowTitle(QStringLiteral("脑功能检测系统"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    presenter_ = new ScenePresenter(engine, this);
    layout->addWidget(presenter_);
    // Made after the presenter, and so stacked above it: among sibling widgets the later one is
    // drawn on top.
    statusStrip_ = new StatusStrip(engine, this);
    simulationBadge_ = new SimulationBadge(engine, this);
    resize(1600, 900);
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(16);
    connect(&timer_, &QTimer::timeout, this, [this] { step(); });
    timer_.start();
    // Esc closes the dialog on top, wherever the keyboard's focus is in the window.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] { presenter_->closeTopDialog(); });
    // Enter belongs to a page-wide dialog while one is up (its one button, or nothing where it
    // asks a choice); otherwise it goes on to whatever has the focus (a field, a button).
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Return and the keypad's Enter are separate keys to Qt, so each gets its own shortcut,
        // and the handler switches off just the one that fired.
        auto* enter = new QShortcut(QKeySequence(key), this);
        connect(enter, &QShortcut::activated, this, [this, key, enter] {
            if (presenter_->modalOnTop()) {
                presenter_->confirmTopDialog();
                return;
            }
            QWidget* focused = QApplication::focusWidget();
            if (!focused || focused->window() != this) return;
            // Handed on with the shortcut off, or the key would come back to it.
            enter->setEnabled(false);
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QCoreApplication::sendEvent(focused, &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
            QCoreApplication::sendEvent(focused, &release);
            enter->setEnabled(true);
        });
    }
}

void AppWindow::step() {
    if (engine_.application().quitRequested()) {
        // Set before close(), which calls closeEvent before it returns; otherwise a quit during a
        // measurement would raise the question.
        quitting_ = true;
        timer_.stop();
        keepAwake_.follow(false);
        close();
        return;
    }
    engine_.frame();
    // Read after the frame, so a change the frame made to neverSleep counts in the same tick.
    keepAwake_.follow(engine_.application().neverSleep);
    presenter_->sync();
    statusStrip_->sync();
    simulationBadge_->sync();
    if (paintEveryFrame_) presenter_->repaintAll();
    if (afterFrame) afterFrame();
}

bool AppWindow::workInProgress() const {
    auto shown = [this](std::string_view name) {
        // An object that is not found counts as not shown, so without a MeasureWindow the answer
        // is false.
        const engine::Object* o = engine_.find(name);
        return o && o->activeInHierarchy();
    };
    return shown("MeasureWindow") && !shown("InformationInputDialog2") && !shown("EndView");
}

void AppWindow::closeEvent(QCloseEvent* event) {
    if (!quitting_ && workInProgress()) {
        // The message box runs its own event loop, so a running timer keeps calling step() while
        // the question is open. No is the default button.
        const bool leave =
            confirmClose ? confirmClose()
                         : QMessageBox::question(
                               this, windowTitle(), QStringLiteral("测量或上传正在进行。确定要关闭窗口吗？"),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
        if (!leave) {
            event->ignore();
            return;
        }
    }
    QWidget::closeEvent(event);
}

void AppWindow::setRunning(bool running) {
    if (running) {
        timer_.start();
    } else {
        timer_.stop();
    }
}

}  // namespace kzc::desktop
