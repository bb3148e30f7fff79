// An audio output that lets the simulated headband's subject hear which cue plays, so its eyes
// close and open with the guide's voice.
#pragma once

#include "platform/ble/simulated_headband.h"
#include "platform/engine/audio.h"

namespace kzc::headset {

class SubjectEars : public engine::AudioOutput {
  public:
    explicit SubjectEars(ble::SimulatedHeadband& headband) : headband_(headband) {}
    void started(const engine::AudioSource& source, const engine::AudioClip& clip) override;
    void stopped(const engine::AudioSource&) override {}

  private:
    ble::SimulatedHeadband& headband_;
};

}  // namespace kzc::headset
