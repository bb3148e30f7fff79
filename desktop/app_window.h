// The app's window: the scene presenter filling it, and the frame loop — a ~60 Hz timer that
// runs one engine frame and then brings the widgets in step. Closing the window ends the loop;
// the engine asking to quit closes the window. While the app asks to keep the screen on, the
// window holds the desktop's screensaver and idle-sleep inhibitions.
#pragma once

#include <QTimer>
#include <QWidget>

#include "desktop/screen_keep_awake.h"
#include "platform/engine/engine.h"

namespace kzc::desktop {

class ScenePresenter;
class StatusStrip;

class AppWindow : public QWidget {
  public:
    explicit AppWindow(engine::Engine& engine, QWidget* parent = nullptr);
    ScenePresenter& presenter() const { return *presenter_; }
    StatusStrip& statusStrip() const { return *statusStrip_; }
    // One frame by hand (tests step the loop themselves when the timer is stopped).
    void step();
    void setRunning(bool running);

  private:
    engine::Engine& engine_;
    ScenePresenter* presenter_;
    StatusStrip* statusStrip_;  // over the presenter, outside the layout
    QTimer timer_;
    ScreenKeepAwake keepAwake_;
};

}  // namespace kzc::desktop
