// The figures the window and the headless output show while a headband streams, as a component
// type of the engine's object tree: the presenter finds it there and reads it, and never needs the
// controller that fills it in (the headset controller's status board).
#pragma once

#include <array>

#include "platform/engine/object.h"
#include "platform/headband/signal_light.h"

namespace kzc::headband {

class SignalStatus : public engine::Behaviour {
  public:
    bool enabled = true;  // the configuration's "statusStrip"
    // The headband is the simulated one: the window marks every page (whatever "statusStrip" says).
    bool simulatedHeadset = false;

    // Refreshed every frame.
    bool connected = false;  // a headband is chosen and its packets came in the last two seconds
    int packetsPerSecond = 0;
    int lossEvents = 0;
    std::array<double, 2> levelMicrovolts{};
    std::array<Light, 2> lights{Light::None, Light::None};
};

}  // namespace kzc::headband
