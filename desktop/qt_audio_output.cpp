/*
 * Plays each source's cues through a sound effect made at its first cue and reused afterwards. A
 * cue is dropped when no device was found at construction or the clip has no file. A missing
 * device and a later playback error both go to reportSilence, which logs the first reason it gets.
 */
#include "desktop/qt_audio_output.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QUrl>

#include "platform/base/debug_log.h"

namespace kzc::desktop {

QtAudioOutput::QtAudioOutput() {
    hasDevice_ = !QMediaDevices::audioOutputs().isEmpty();
    if (!hasDevice_) reportSilence("no audio output device");
}

QtAudioOutput::~QtAudioOutput() = default;

void QtAudioOutput::reportSilence(const char* why) {
    if (reported_) return;
    reported_ = true;
    kzc::Debug::log(std::string("Sound off: ") + why + ", the cues stay silent");
}

void QtAudioOutput::started(const engine::AudioSource& source, const engine::AudioClip& clip) {
    if (!hasDevice_ || clip.file.empty()) return;
    auto& effect = effects_[&source];
    if (!effect) {
        effect = std::make_unique<QSoundEffect>();
        QObject::connect(effect.get(), &QSoundEffect::statusChanged, effect.get(), [this, e = effect.get()] {
            if (e->status() == QSoundEffect::Error) reportSilence("the audio device refused a cue");
        });
    }
    QUrl url = QUrl::fromLocalFile(QString::fromStdString(clip.file));
    // Stopping first makes the same clip start over instead of running on.
    effect->stop();
    // An unchanged source is left alone, which spares loading the file again.
    if (effect->source() != url) effect->setSource(url);
    effect->setVolume(source.volume);
    effect->setLoopCount(source.loop ? QSoundEffect::Infinite : 1);
    effect->play();
}

void QtAudioOutput::stopped(const engine::AudioSource& source) {
    auto it = effects_.find(&source);
    if (it != effects_.end() && it->second) it->second->stop();
}

}  // namespace kzc::desktop
