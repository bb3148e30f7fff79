// The one clock that drives frames: virtual for tests and the headless mode, real (optionally
// scaled) for the window.
#pragma once

#include <chrono>

namespace kzc::engine {

class Clock {
  public:
    virtual ~Clock() = default;
    // Seconds of engine time to add for the frame about to run.
    virtual double nextFrameDelta() = 0;
    // True when engine time is made up per frame, not taken from the wall clock.
    virtual bool simulated() const { return false; }
};

// Every frame advances a fixed step.
class VirtualClock : public Clock {
  public:
    explicit VirtualClock(double step = 0.02) : step_(step) {}
    double nextFrameDelta() override { return step_; }
    bool simulated() const override { return true; }
    void setStep(double step) { step_ = step; }

  private:
    double step_;
};

// Wall time since the last frame, times a scale.
class RealClock : public Clock {
  public:
    explicit RealClock(double scale = 1.0) : scale_(scale), last_(std::chrono::steady_clock::now()) {}
    double nextFrameDelta() override {
        auto now = std::chrono::steady_clock::now();
        double dt = std::chrono::duration<double>(now - last_).count();
        last_ = now;
        if (dt > 0.25) dt = 0.25;  // a stalled process does not leap minutes ahead
        return dt * scale_;
    }
    void setScale(double scale) { scale_ = scale; }

  private:
    double scale_;
    std::chrono::steady_clock::time_point last_;
};

}  // namespace kzc::engine
