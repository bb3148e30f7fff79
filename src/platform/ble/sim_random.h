// Random numbers for the simulator. The standard distributions may change between library
// versions, so the simulator draws from the engine's raw bits itself: the same seed gives the
// same numbers everywhere.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>

namespace kzc::ble {

class SimRandom {
  public:
    explicit SimRandom(uint64_t seed) : engine_(seed) {}

    // Uniform in [0, 1).
    double uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
    double uniform(double low, double high) { return low + (high - low) * uniform(); }
    bool chance(double probability) { return uniform() < probability; }

    // Standard normal (Box-Muller, one value at a time so the draw count stays fixed per call).
    double normal() {
        const double u1 = 1.0 - uniform();  // (0, 1], keeps log finite
        const double u2 = uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    }

    uint64_t bits() { return engine_(); }

  private:
    std::mt19937_64 engine_;
};

// Independent streams of one seed, so that e.g. how often a scan runs never changes the signal.
inline uint64_t streamSeed(uint64_t seed, uint64_t stream) {
    uint64_t z = seed + 0x9E3779B97F4A7C15ull * (stream + 1);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace kzc::ble
