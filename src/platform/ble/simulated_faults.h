// Faults of the signal the simulated headband can show, laid over the clean EEG: an electrode
// off (the input holds still, flat after the filter), movement (large slow swings on both
// channels) and muscle bursts (broadband activity above 20 Hz). Seeded on a stream of its own, so
// the clean signal around the faults is the same as without them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/ble/sim_random.h"
#include "platform/ble/simulator_options.h"

namespace kzc::ble {

class SimulatedFaults {
  public:
    SimulatedFaults(std::vector<SignalFault> faults, uint64_t seed);

    bool any() const { return !faults_.empty(); }
    // Lays the faults due at `seconds` (of the stream) over one sample of both channels.
    void apply(double seconds, std::array<double, 2>& sample);
    // One line per fault, for the log: "Simulated fault: movement, both channels, 200-205 s".
    std::vector<std::string> describe() const;

  private:
    std::vector<SignalFault> faults_;
    SimRandom random_;
    std::array<bool, 2> held_{};
    std::array<double, 2> heldValue_{};
    // The running movement swing: samples left, length, peak.
    int swingLeft_ = 0;
    int swingLength_ = 0;
    double swingPeak_ = 0;
    std::array<double, 2> lastMuscleNoise_{};
};

}  // namespace kzc::ble
