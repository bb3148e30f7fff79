/*
 * Tracks playback as a start time on the engine clock and tells the registered outputs when a
 * source starts or is cut off. A clip that runs out by itself sends no stop notice, because its
 * end is only worked out when isPlaying() is asked.
 */
#include "platform/engine/audio.h"

#include <algorithm>

#include "platform/engine/engine.h"
#include "platform/engine/scene_data.h"

namespace kzc::engine {

void Audio::removeOutput(const std::shared_ptr<AudioOutput>& output) {
    outputs_.erase(std::remove(outputs_.begin(), outputs_.end(), output), outputs_.end());
}

void Audio::notifyStarted(const AudioSource& s, const AudioClip& c) {
    // Walks a copy of the list, so an output may add or remove outputs while being told.
    for (auto& o : std::vector(outputs_)) o->started(s, c);
}

void Audio::notifyStopped(const AudioSource& s) {
    for (auto& o : std::vector(outputs_)) o->stopped(s);
}

void RecordingAudioOutput::started(const AudioSource&, const AudioClip& clip) {
    played.push_back({clip.name, Engine::current().time()});
}

int RecordingAudioOutput::countOf(const std::string& clip) const {
    return static_cast<int>(
        std::count_if(played.begin(), played.end(), [&](auto& p) { return p.clip == clip; }));
}

void AudioSource::play() {
    if (!clip) return;
    // A restart reports the stop of the old run before the new start.
    if (isPlaying()) Engine::current().audio().notifyStopped(*this);
    playing_ = true;
    startedAt_ = Engine::current().time();
    Engine::current().audio().notifyStarted(*this, *clip);
}

void AudioSource::stop() {
    // Read before the flag is cleared, since isPlaying() depends on it.
    bool was = isPlaying();
    playing_ = false;
    if (was) Engine::current().audio().notifyStopped(*this);
}

bool AudioSource::isPlaying() const {
    if (!playing_ || !clip) return false;
    if (loop) return true;
    // A clip of length 2 started at 10 plays at 11.9 and has ended at 12, though `playing_` stays
    // true.
    return Engine::current().time() - startedAt_ < clip->length;
}

void AudioSource::configure(const SceneData& data) {
    if (data.has("clip")) clip = data.clip("clip");
    volume = data.number("volume", volume);
    loop = data.boolean("loop", loop);
}

}  // namespace kzc::engine
