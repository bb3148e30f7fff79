// Audio: players that play clips on the engine clock, and output ports (the presenter's sound
// device, a recording sink for tests, the simulated subject's ears) told what starts and stops.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/object.h"
#include "platform/engine/resources.h"

namespace kzc::engine {

class AudioSource;

class AudioOutput {
  public:
    virtual ~AudioOutput() = default;
    virtual void started(const AudioSource& source, const AudioClip& clip) = 0;
    virtual void stopped(const AudioSource& source) = 0;
};

class Audio {
  public:
    void addOutput(std::shared_ptr<AudioOutput> output) { outputs_.push_back(std::move(output)); }
    void removeOutput(const std::shared_ptr<AudioOutput>& output);
    void notifyStarted(const AudioSource& s, const AudioClip& c);
    void notifyStopped(const AudioSource& s);

  private:
    std::vector<std::shared_ptr<AudioOutput>> outputs_;
};

// Records every clip that starts, for tests.
class RecordingAudioOutput : public AudioOutput {
  public:
    struct Played {
        std::string clip;
        double time;
    };
    void started(const AudioSource& source, const AudioClip& clip) override;
    void stopped(const AudioSource&) override { ++stops; }
    int countOf(const std::string& clip) const;
    std::vector<Played> played;
    int stops = 0;
};

class AudioSource : public ComponentOf<AudioSource> {
  public:
    static constexpr const char* kTypeName = "AudioSource";
    std::shared_ptr<AudioClip> clip;
    float volume = 1;
    bool loop = false;

    // Starts the clip from its beginning (cutting off what played).
    void play();
    void stop();
    // Playing until the clip's length has passed on the engine clock.
    bool isPlaying() const;
    void configure(const SceneData& data) override;

  private:
    bool playing_ = false;
    double startedAt_ = 0;
};

}  // namespace kzc::engine
