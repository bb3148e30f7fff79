// The mark on every page while the headband is the simulated one: "模拟头带 · 非真实脑电" in the
// title bar, beside the live signal strip, over the scenes and their dialogs and transparent to the
// mouse. Nobody may take the invented EEG for a child's.
#pragma once

#include <QWidget>

#include "platform/engine/engine.h"
#include "platform/headband/signal_status.h"

namespace kzc::desktop {

class SimulationBadge : public QWidget {
  public:
    static constexpr const char* kText = "模拟头带 · 非真实脑电";

    SimulationBadge(engine::Engine& engine, QWidget* parent);
    // Follows the status board once a frame.
    void sync();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    engine::Engine& engine_;
    engine::Ref<headband::SignalStatus> board_;
};

}  // namespace kzc::desktop
