// The live signal strip in the title bar while a headband streams: packets per second, loss
// events, and per channel the level of the last second with its quality light. Drawn by us over
// the scenes (it is not part of them) and transparent to the mouse; hidden by the configuration's
// "statusStrip": false.
#pragma once

#include <QWidget>
#include <array>

#include "platform/engine/engine.h"
#include "platform/headband/signal_status.h"

namespace kzc::desktop {

class StatusStrip : public QWidget {
  public:
    StatusStrip(engine::Engine& engine, QWidget* parent);
    // Follows the status board once a frame.
    void sync();
    // What the strip says now (for tests); empty while hidden.
    QString text() const { return isVisible() ? text_ : QString(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    engine::Engine& engine_;
    engine::Ref<headband::SignalStatus> board_;  // found once, not searched for every frame
    QString text_;
    std::array<headband::Light, 2> lights_{};
};

}  // namespace kzc::desktop
