/*
 * Lays timed signal faults over two-channel samples, one call per sample. Each call finds the
 * faults that cover the given time, takes the same number of random draws whatever it found, then
 * adds muscle noise, the movement swing and last the electrode hold. The swing, the held values
 * and the last muscle noise carry over between calls, so samples must come one by one in stream
 * order.
 */
#include "platform/ble/simulated_faults.h"

#include <cmath>
#include <string>
#include <utility>

#include "platform/ble/simulated_eeg.h"

namespace kzc::ble {

namespace {
constexpr double kTwoPi = 6.283185307179586;
constexpr double kHeldNoiseMicrovolts = 0.2;  // the amplifier's own noise on a floating input

bool covers(const SignalFault& f, double seconds, int channel) {
    // The range is half open: a fault from 200 to 205 covers 200.0 but not 205.0. Fault channels
    // count from 1, with 0 for both, while `channel` counts from 0.
    return seconds >= f.from && seconds < f.to && (f.channel == 0 || f.channel == channel + 1);
}
}  // namespace

SimulatedFaults::SimulatedFaults(std::vector<SignalFault> faults, uint64_t seed)
    : faults_(std::move(faults)), random_(seed) {}

void SimulatedFaults::apply(double seconds, std::array<double, 2>& sample) {
    if (faults_.empty()) return;
    bool moving = false;
    std::array<bool, 2> off{}, muscle{};
    for (const SignalFault& f : faults_) {
        for (int c = 0; c < 2; ++c) {
            if (!covers(f, seconds, c)) continue;
            if (f.kind == SignalFault::Kind::ElectrodeOff) off[c] = true;
            if (f.kind == SignalFault::Kind::Muscle) muscle[c] = true;
            if (f.kind == SignalFault::Kind::Movement) moving = true;
        }
    }
    // Fixed draws per sample keep the faults repeatable whatever else is on.
    const std::array<double, 2> noise{random_.normal(), random_.normal()};
    const std::array<double, 2> burst{random_.normal(), random_.normal()};
    const double swingDraw = random_.uniform();
    if (moving && swingLeft_ == 0) {
        // Swings of 0.15 to 0.35 s, one after another, each 300 to 700 µV up or down.
        swingLength_ = static_cast<int>((0.15 + 0.2 * swingDraw) * kSimulatedSampleRate);
        swingLeft_ = swingLength_;
        // One draw sets length, sign and size: 0.25 gives about 50 samples (0.2 s) and -(300 + 800
        // * 0.25) = -500 µV.
        swingPeak_ = (swingDraw < 0.5 ? -1.0 : 1.0) * (300.0 + 800.0 * std::fabs(swingDraw - 0.5));
    }
    double swing = 0;
    if (swingLeft_ > 0) {
        const double phase = static_cast<double>(swingLength_ - swingLeft_) / swingLength_;
        // A raised cosine, zero at the start and `swingPeak_` halfway, so swings join without a
        // step. One that outlasts its fault still runs to its end.
        swing = swingPeak_ * 0.5 * (1.0 - std::cos(kTwoPi * phase));
        --swingLeft_;
    }
    for (int c = 0; c < 2; ++c) {
        if (muscle[c]) {
            // The first difference of white noise: its power rises with frequency, as muscle's does.
            sample[c] += 45.0 * (burst[c] - lastMuscleNoise_[c]);
        }
        lastMuscleNoise_[c] = burst[c];
        sample[c] += (c == 0 ? 1.0 : 0.9) * swing;
        if (off[c]) {
            // Taken once, on the first sample of the hold, with muscle noise and swing already in
            // it.
            if (!held_[c]) heldValue_[c] = sample[c];
            held_[c] = true;
            sample[c] = heldValue_[c] + kHeldNoiseMicrovolts * noise[c];
        } else {
            held_[c] = false;
        }
    }
}

std::vector<std::string> SimulatedFaults::describe() const {
    std::vector<std::string> lines;
    auto number = [](double v) {
        std::string s = std::to_string(v);
        // std::to_string gives six decimals: "200.000000" becomes "200." here and "200" after the
        // next step.
        s.erase(s.find_last_not_of('0') + 1);
        if (!s.empty() && s.back() == '.') s.pop_back();
        return s;
    };
    for (const SignalFault& f : faults_) {
        const std::string channel = f.channel == 0 ? "both channels" : "channel " + std::to_string(f.channel);
        lines.push_back("Simulated fault: " + std::string(faultName(f.kind)) + ", " + channel + ", " +
                        number(f.from) + "-" + number(f.to) + " s");
    }
    return lines;
}

}  // namespace kzc::ble
