// Two channels of believable forehead EEG at 250 samples per second, in microvolts: a 1/f
// background, an alpha rhythm that grows while the eyes are closed, 60 Hz mains pickup, a slowly
// drifting electrode offset and blinks (more of them with the eyes open).
#pragma once

#include <array>
#include <cstdint>

#include "platform/ble/sim_random.h"

namespace kzc::ble {

inline constexpr double kSimulatedSampleRate = 250.0;

// 1/f noise from white noise through a bank of first-order filters, scaled to unit RMS.
class PinkNoise {
  public:
    double next(double white);

  private:
    std::array<double, 7> b_{};
};

// A sine sampled at a fixed step: set to its exact value now and then, and rotated by the step for
// each sample in between, a few multiply-adds instead of a sine. Over a second of samples it stays
// within 1e-13 of the exact value, far below the headband's 0.02 µV resolution.
class SineRotor {
  public:
    void setStep(double radians);
    void anchor(double radians);
    // The value at the current sample; then moves one step on.
    double advance();

  private:
    double sin_ = 0, cos_ = 1;
    double stepSin_ = 0, stepCos_ = 1;
};

// Blinks a second with the eyes open: a resting child's usual rate.
inline constexpr double kDefaultBlinksPerSecond = 0.3;

class SimulatedEeg {
  public:
    // `blinksPerSecond`: the rate with the eyes open; with them closed the lids move far less.
    explicit SimulatedEeg(uint64_t seed, double blinksPerSecond = kDefaultBlinksPerSecond);

    void setEyesClosed(bool closed) { eyesClosed_ = closed; }
    bool eyesClosed() const { return eyesClosed_; }

    // The next sample of both channels.
    std::array<double, 2> next();
    // Whether the sample just made carries a blink (a natural artefact, not one of the faults).
    bool blinking() const { return lastBlink_; }

  private:
    struct Channel {
        PinkNoise pink;
        double backgroundRms = 0;
        double alphaHz = 0;
        double alphaPhase = 0;
        double mainsAmplitude = 0;
        double mainsPhase = 0;
        double offset = 0;
        double driftAmplitude = 0;
        double driftPeriod = 0;
        double driftPhase = 0;
        double blinkWeight = 0;
        SineRotor mains, drift;
    };

    double blinkValue();

    SimRandom random_;
    std::array<Channel, 2> channels_;
    double blinksPerSecondOpen_ = kDefaultBlinksPerSecond;
    bool eyesClosed_ = false;
    double alphaGain_ = 1.0;    // follows the eye state with a time constant of about half a second
    double alphaEnvelope_ = 0;  // slow waxing and waning of the rhythm
    double alphaOpenAmplitude_ = 0;
    double alphaClosedGain_ = 0;
    int blinkSample_ = -1;  // position inside the running blink, -1 when none
    bool lastBlink_ = false;
    int blinkLength_ = 0;
    double blinkAmplitude_ = 0;
    int64_t sample_ = 0;
};

}  // namespace kzc::ble
