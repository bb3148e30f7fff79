// The speakers: the engine's audio output port played through Qt Multimedia. Each audio source
// has its own sound effect, so a cue cuts off what the same source played before. Without an
// output device the cues stay silent and that is logged once.
#pragma once

#include <QSoundEffect>
#include <map>
#include <memory>

#include "platform/engine/audio.h"

namespace kzc::desktop {

class QtAudioOutput : public engine::AudioOutput {
  public:
    QtAudioOutput();
    ~QtAudioOutput() override;
    void started(const engine::AudioSource& source, const engine::AudioClip& clip) override;
    void stopped(const engine::AudioSource& source) override;
    bool hasDevice() const { return hasDevice_; }

  private:
    void reportSilence(const char* why);
    std::map<const engine::AudioSource*, std::unique_ptr<QSoundEffect>> effects_;
    bool hasDevice_ = false;
    bool reported_ = false;
};

}  // namespace kzc::desktop
