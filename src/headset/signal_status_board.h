// The status board: fills in, every frame, the figures the status strip and the headless output
// show while a headband streams (whether it streams, packets per second, loss events so far, and
// per channel the level of the last second and its quality light). Our addition beside the scenes:
// one object made by the app host, read by the presenter through its platform-level type
// headband::SignalStatus; no scene or controller reads it.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>

#include "platform/engine/object.h"
#include "platform/headband/signal_status.h"

namespace kzc::headset {

class SignalStatusBoard : public engine::ComponentOf<SignalStatusBoard, headband::SignalStatus> {
  public:
    static constexpr const char* kTypeName = "SignalStatusBoard";

    void Update() override;
    // "25 包/秒 · 丢包 0 · A 12.3 µV 绿 · B 11.8 µV 绿"
    std::string summary() const;

  private:
    std::deque<std::pair<double, std::int64_t>> packetTimes_;  // (engine time, packets so far)
};

}  // namespace kzc::headset
