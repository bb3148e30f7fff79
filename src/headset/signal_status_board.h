// The figures the status strip and the headless output show while a headband streams: whether it
// streams, packets per second, loss events so far, and per channel the level of the last second
// and its quality light. Our addition beside the scenes: one object made by the app host, read by
// the presenter; no scene or controller reads it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

#include "platform/engine/object.h"
#include "quality/live_signal.h"

namespace kzc::headset {

class SignalStatusBoard : public engine::BehaviourOf<SignalStatusBoard> {
  public:
    static constexpr const char* kTypeName = "SignalStatusBoard";

    bool enabled = true;  // the configuration's "statusStrip"
    // The headband is the simulated one: the window marks every page (whatever "statusStrip" says).
    bool simulatedHeadset = false;

    // Refreshed every frame.
    bool connected = false;  // a headband is chosen and its packets came in the last two seconds
    int packetsPerSecond = 0;
    int lossEvents = 0;
    std::array<double, 2> levelMicrovolts{};
    std::array<quality::Light, 2> lights{quality::Light::None, quality::Light::None};

    void Update() override;
    // "25 包/秒 · 丢包 0 · A 12.3 µV 绿 · B 11.8 µV 绿"
    std::string summary() const;

  private:
    std::deque<std::pair<double, std::int64_t>> packetTimes_;  // (engine time, packets so far)
};

}  // namespace kzc::headset
