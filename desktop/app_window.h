// The app's window: the scene presenter filling it, and the frame loop — a ~60 Hz timer that
// runs one engine frame and then brings the widgets in step. Closing the window ends the loop;
// the engine asking to quit closes the window. While the app asks to keep the screen on, the
// window holds the desktop's screensaver and idle-sleep inhibitions.
#pragma once

#include <QTimer>
#include <QWidget>
#include <functional>

#include "desktop/screen_keep_awake.h"
#include "platform/engine/engine.h"

namespace kzc::desktop {

class ScenePresenter;

class StatusStrip;
class SimulationBadge;

class AppWindow : public QWidget {
  public:
    explicit AppWindow(engine::Engine& engine, QWidget* parent = nullptr);
    ScenePresenter& presenter() const { return *presenter_; }
    StatusStrip& statusStrip() const { return *statusStrip_; }
    SimulationBadge& simulationBadge() const { return *simulationBadge_; }
    // One frame by hand (tests step the loop themselves when the timer is stopped).
    void step();
    void setRunning(bool running);
    // Whether a measurement or an upload runs now: the measurement window shows a step past the
    // subject form and before the end view.
    bool workInProgress() const;
    // Closing the window then asks first; tests answer through this instead of a message box.
    std::function<bool()> confirmClose;
    // Called after each frame the window runs, once its widgets are in step (for measurements).
    std::function<void()> afterFrame;
    // Paints the whole window after every frame, changed or not (the way to compare with
    // painting on demand).
    void setPaintEveryFrame(bool on) { paintEveryFrame_ = on; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    engine::Engine& engine_;
    ScenePresenter* presenter_;
    StatusStrip* statusStrip_;          // over the presenter, outside the layout
    SimulationBadge* simulationBadge_;  // likewise
    QTimer timer_;
    bool quitting_ = false;  // the app itself asked to quit (its exit button): no question
    bool paintEveryFrame_ = false;
    ScreenKeepAwake keepAwake_;
};

}  // namespace kzc::desktop
