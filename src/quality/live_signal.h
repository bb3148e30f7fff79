// The live view of the signal while a headband streams: the band-passed samples as they come,
// each completed second rated, the last second's level and a light from the last few seconds.
// Fed on the main thread by the sample stream; read by the status strip and the headless output.
#pragma once

#include <array>
#include <cstdint>
#include <deque>

#include "platform/headband/signal_light.h"
#include "quality/second_rating.h"

namespace kzc::quality {

// Green: the last seconds were all usable (or only blinked in); amber: one was not; red: most were
// not, or the newest was flat (an electrode is off). None until a whole second has come. The type
// lives in the platform layer, where the presenter reads it.
using Light = headband::Light;

// "green", "amber", "red", "none".
const char* lightName(Light light);

class LiveSignal {
  public:
    static constexpr int kSecond = 250;
    static constexpr std::size_t kRecentSeconds = 3;

    // `n` band-passed samples of each channel, oldest first.
    void addSamples(const double* ch1, const double* ch2, int n);
    void addPacket() { ++packets_; }

    std::int64_t packets() const { return packets_; }
    std::int64_t ratedSeconds() const { return ratedSeconds_; }
    // µV RMS of the last whole second of a channel (0 or 1); 0 before one has come.
    double levelMicrovolts(int channel) const { return level_[static_cast<std::size_t>(channel)]; }
    Light light(int channel) const;

  private:
    std::array<std::array<double, kSecond>, 2> filling_{};
    int filled_ = 0;
    std::int64_t packets_ = 0;
    std::int64_t ratedSeconds_ = 0;
    std::array<double, 2> level_{};
    std::array<std::deque<Quality>, 2> recent_;
};

}  // namespace kzc::quality
