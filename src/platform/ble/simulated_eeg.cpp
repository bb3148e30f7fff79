/*
 * Builds each pair of samples by summing a fixed offset with slow drift, pink background noise, an
 * alpha rhythm, mains pickup and a weighted blink. The constructor draws the subject's fixed
 * traits from the seed, and next() then draws the moment-to-moment variation from the same
 * generator, so the order and number of draws are part of the result. Alpha strength and blinks
 * are worked out once per sample and shared by both channels, while noise and phases are kept per
 * channel.
 */
#include "platform/ble/simulated_eeg.h"

#include <algorithm>
#include <cmath>

namespace kzc::ble {

namespace {
constexpr double kTwoPi = 6.283185307179586;
// RMS of the filter bank's output for white noise of unit variance (measured once).
constexpr double kPinkRms = 3.06;
constexpr double kBlinksPerSecondClosed = 0.02;
// The slow sines are set exactly once a second.
constexpr std::int64_t kAnchorEvery = 250;
}  // namespace

// Stores the sine and cosine of the step, which advance() uses for its rotation; the current angle
// is left alone.
void SineRotor::setStep(double radians) {
    stepSin_ = std::sin(radians);
    stepCos_ = std::cos(radians);
}

void SineRotor::anchor(double radians) {
    sin_ = std::sin(radians);
    cos_ = std::cos(radians);
}

double SineRotor::advance() {
    const double value = sin_;
    // Angle addition: sin(a + s) = sin a cos s + cos a sin s. The result waits in a local because
    // the cosine line below still needs the old sine.
    const double nextSin = sin_ * stepCos_ + cos_ * stepSin_;
    cos_ = cos_ * stepCos_ - sin_ * stepSin_;
    sin_ = nextSin;
    return value;
}

double PinkNoise::next(double white) {
    auto& b = b_;
    b[0] = 0.99886 * b[0] + white * 0.0555179;
    b[1] = 0.99332 * b[1] + white * 0.0750759;
    b[2] = 0.96900 * b[2] + white * 0.1538520;
    b[3] = 0.86650 * b[3] + white * 0.3104856;
    b[4] = 0.55000 * b[4] + white * 0.5329522;
    b[5] = -0.7616 * b[5] - white * 0.0168980;
    const double pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + white * 0.5362;
    // Set after the sum, so this term adds the previous sample's white noise to the current
    // output.
    b[6] = white * 0.115926;
    return pink / kPinkRms;
}

SimulatedEeg::SimulatedEeg(uint64_t seed, double blinksPerSecond)
    : random_(seed), blinksPerSecondOpen_(blinksPerSecond) {
    // One sign for both channels, so their offsets share a polarity.
    const double sign = random_.chance(0.5) ? 1.0 : -1.0;
    for (int c = 0; c < 2; ++c) {
        Channel& ch = channels_[c];
        ch.backgroundRms = random_.uniform(12.0, 22.0);
        ch.alphaHz = random_.uniform(9.2, 10.8);
        ch.alphaPhase = random_.uniform(0.0, kTwoPi);
        ch.mainsAmplitude = random_.uniform(3.0, 8.0);
        ch.mainsPhase = random_.uniform(0.0, kTwoPi);
        ch.offset = sign * random_.uniform(150.0, 450.0);
        ch.driftAmplitude = random_.uniform(20.0, 60.0);
        ch.driftPeriod = random_.uniform(30.0, 90.0);
        ch.driftPhase = random_.uniform(0.0, kTwoPi);
        ch.blinkWeight = c == 0 ? 1.0 : random_.uniform(0.8, 0.95);
        ch.mains.setStep(kTwoPi * 60.0 / kSimulatedSampleRate);
        ch.drift.setStep(kTwoPi / (ch.driftPeriod * kSimulatedSampleRate));
    }
    alphaOpenAmplitude_ = random_.uniform(5.0, 8.0);
    alphaClosedGain_ = random_.uniform(2.5, 3.5);
}

double SimulatedEeg::blinkValue() {
    lastBlink_ = false;
    if (blinkSample_ < 0) {
        const double rate = eyesClosed_ ? kBlinksPerSecondClosed : blinksPerSecondOpen_;
        // At 0.3 blinks a second the chance is 0.3 / 250 = 0.0012 per sample. No draw is made
        // while a blink is running, so blinks never overlap.
        if (!random_.chance(rate / kSimulatedSampleRate)) return 0.0;
        blinkSample_ = 0;
        // Gives 62 to 112 samples, so the division by the length below is never by zero.
        blinkLength_ = static_cast<int>(random_.uniform(0.25, 0.45) * kSimulatedSampleRate);
        blinkAmplitude_ = random_.uniform(120.0, 260.0);
    }
    // A raised-cosine bump: the slow, large frontal deflection of a lid movement.
    const double phase = static_cast<double>(blinkSample_) / blinkLength_;
    const double value = blinkAmplitude_ * 0.5 * (1.0 - std::cos(kTwoPi * phase));
    lastBlink_ = true;
    if (++blinkSample_ >= blinkLength_) blinkSample_ = -1;
    return value;
}

std::array<double, 2> SimulatedEeg::next() {
    const std::int64_t n = sample_++;
    // True at sample 0 as well, so both rotors have their phase before the first advance().
    if (n % kAnchorEvery == 0) {
        const double t = static_cast<double>(n) / kSimulatedSampleRate;
        for (Channel& ch : channels_) {
            ch.mains.anchor(kTwoPi * 60.0 * t + ch.mainsPhase);
            ch.drift.anchor(kTwoPi * t / ch.driftPeriod + ch.driftPhase);
        }
    }
    const double target = eyesClosed_ ? alphaClosedGain_ : 1.0;
    // Closes 1/125 of the remaining distance per sample, about 63% after half a second.
    alphaGain_ += (target - alphaGain_) * (1.0 / (0.5 * kSimulatedSampleRate));
    // Envelope: a slow random walk pulled back to zero, so the rhythm comes in spindles.
    alphaEnvelope_ = 0.995 * alphaEnvelope_ + 0.02 * random_.normal();
    const double alphaAmplitude = alphaOpenAmplitude_ * alphaGain_ * std::max(0.2, 1.0 + alphaEnvelope_);
    const double blink = blinkValue();

    std::array<double, 2> out{};
    for (int c = 0; c < 2; ++c) {
        Channel& ch = channels_[c];
        ch.alphaPhase += kTwoPi * ch.alphaHz / kSimulatedSampleRate + 0.01 * random_.normal();
        // One subtraction is enough, as a step is only about 0.27 radians plus a small jitter.
        if (ch.alphaPhase > kTwoPi) ch.alphaPhase -= kTwoPi;
        const double background = ch.backgroundRms * ch.pink.next(random_.normal());
        const double alpha = alphaAmplitude * std::sin(ch.alphaPhase);
        const double mains = ch.mainsAmplitude * ch.mains.advance();
        const double offset = ch.offset + ch.driftAmplitude * ch.drift.advance();
        out[c] = offset + background + alpha + mains + ch.blinkWeight * blink;
    }
    return out;
}

}  // namespace kzc::ble
