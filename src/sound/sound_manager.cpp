// SoundManager: sounds registered by name, effects on a pool of players, the guide sound on the
// background-music player.
#include "sound/sound_manager.h"

#include "platform/base/call_trace.h"
#include "platform/base/debug_log.h"

namespace kzc::sound {

namespace {

// A missing key or a value that is not an array gives an empty list, and entries that are not
// objects are skipped. An entry without a clip is still registered, with a null clip, so its name
// is found on lookup.
std::vector<Sound> readSounds(const engine::SceneData& d, const std::string& key) {
    std::vector<Sound> out;
    if (!d.has(key) || !d.json()[key].is_array()) return out;
    for (auto& entry : d.json()[key]) {
        if (!entry.is_object()) continue;
        Sound s;
        s.name = entry.value("name", std::string());
        if (entry.contains("clip")) s.clip = d.clipAt(entry["clip"]);
        out.push_back(std::move(s));
    }
    return out;
}

void logNotRegistered(const std::string& name) {
    kzc::Debug::log(name + "사운드가 SoundManager에 등록되지 않았습니다.");
}

}  // namespace

void SoundManager::configure(const engine::SceneData& d) {
    effectSounds = readSounds(d, "effectSounds");
    bgmSounds = readSounds(d, "bgmSounds");
    audioSourceBFM = d.component<engine::AudioSource>("audioSourceBFM");
    // Emptied first, so configuring again replaces the pool instead of adding to it.
    audioSourceEffects.clear();
    for (engine::AudioSource* s : d.components<engine::AudioSource>("audioSourceEffects"))
        audioSourceEffects.emplace_back(s);
}

void SoundManager::Awake() {
    // A scene loaded later may bring its own manager. The newcomer destroys its object and leaves
    // the first one, with its sounds and players, in charge.
    if (instance && instance.get() != this) {
        engine::Engine::current().destroy(&gameObject());
        return;
    }
    instance = this;
    engine::Engine::current().dontDestroyOnLoad(&gameObject());
}

void SoundManager::Start() {
    playSoundName.assign(audioSourceEffects.size(), std::string());
}

// Takes the first sound registered under the name and the first idle player. With player 0 busy
// and player 1 idle, "KZC4" starts on player 1 and playSoundName[1] becomes "KZC4", which is how
// StopSE finds it.
void SoundManager::PlaySE(const std::string& _name) {
    const Sound* sound = nullptr;
    for (const Sound& s : effectSounds) {
        if (s.name == _name) {
            sound = &s;
            break;
        }
    }
    if (!sound) {
        logNotRegistered(_name);
        return;
    }
    // Covers a call made before Start has sized the list; without it the write to playSoundName[i]
    // could run past the end.
    if (playSoundName.size() < audioSourceEffects.size()) playSoundName.resize(audioSourceEffects.size());
    for (std::size_t i = 0; i < audioSourceEffects.size(); ++i) {
        engine::AudioSource* player = audioSourceEffects[i].get();
        if (!player || player->isPlaying()) continue;
        player->clip = sound->clip;
        player->play();
        playSoundName[i] = sound->name;
        return;
    }
    // Reached when no player is free: the effect is dropped, not queued, and no running sound is
    // cut off.
    kzc::Debug::log(_name +
                    " 사운드를 재생할 수 없습니다: 사용 가능한 효과음 플레이어가 모두 사용 중입니다.");
}

// There is one music player, so a new sound takes the place of the current one. A registered name
// without a player ends quietly; only an unknown name is logged.
void SoundManager::PlayBGM(const std::string& _name) {
    for (const Sound& s : bgmSounds) {
        if (s.name != _name) continue;
        if (engine::AudioSource* player = audioSourceBFM.get()) {
            player->clip = s.clip;
            player->play();
        }
        return;
    }
    logNotRegistered(_name);
}

void SoundManager::StopAllSE() {
    kzc::CallTrace::note("StopAllSE");
    for (auto& player : audioSourceEffects) {
        if (player) player->stop();
    }
}

// Stops at most one player, the first slot recorded under this name. Both sizes bound the loop
// because the name list can be shorter than the pool before Start.
void SoundManager::StopSE(const std::string& _name) {
    for (std::size_t i = 0; i < playSoundName.size() && i < audioSourceEffects.size(); ++i) {
        if (playSoundName[i] != _name) continue;
        if (audioSourceEffects[i]) audioSourceEffects[i]->stop();
        return;
    }
}

// "KZC1" is looked up in bgmSounds, while the cues below are looked up in effectSounds. A name
// missing from its list only produces a log line.
void SoundManager::PlayGuideSound() {
    PlayBGM("KZC1");
}
void SoundManager::PlayCloseEyeSound() {
    PlaySE("KZC2");
}
void SoundManager::PlayOpenEyeSound() {
    PlaySE("KZC3");
}
void SoundManager::PlayRestNoticeSound() {
    PlaySE("KZC4");
}
void SoundManager::PlayAttentionNoticeSound() {
    PlaySE("KZC5");
}
void SoundManager::PlayConcentrationNoticeSound() {
    PlaySE("KZC6");
}
void SoundManager::PlayEndNoticeSound() {
    PlaySE("KZC7");
}
void SoundManager::PlayNeuroFeedBackSound() {
    PlaySE("ding");
}
void SoundManager::StopGuideSound() {
    kzc::Debug::log("StopGuideSound");
}
void SoundManager::StopRestNoticeSound() {
    StopSE("KZC4");
}
void SoundManager::StopAttentionNoticeSound() {
    StopSE("KZC5");
}
void SoundManager::StopConcentrationNoticeSound() {
    StopSE("KZC6");
}
void SoundManager::StopEndNoticeSound() {
    StopSE("KZC7");
}

}  // namespace kzc::sound
