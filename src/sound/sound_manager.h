// The sound cues of a measurement: effects on a pool of players, the guide sound on the
// background-music player. One per process.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/audio.h"
#include "platform/engine/engine.h"

namespace kzc::sound {

// Lookups go by name and take the first match, so a later duplicate in the same list is never
// played.
struct Sound {
    std::string name;
    std::shared_ptr<engine::AudioClip> clip;
};

class SoundManager : public engine::BehaviourOf<SoundManager> {
  public:
    static constexpr const char* kTypeName = "SoundManager";
    // Set by the first manager to awake; empty until then, so callers test it before use.
    static inline engine::Ref<SoundManager> instance;

    std::vector<Sound> effectSounds;
    std::vector<Sound> bgmSounds;
    engine::Ref<engine::AudioSource> audioSourceBFM;
    // The pool size limits how many effects can sound at once.
    std::vector<engine::Ref<engine::AudioSource>> audioSourceEffects;
    // Runs parallel to audioSourceEffects: entry i names the effect last started on player i, and
    // is empty if none was. Reordering one without the other would make StopSE stop the wrong
    // player.
    std::vector<std::string> playSoundName;

    void configure(const engine::SceneData& data) override;
    void Awake() override;
    void Start() override;

    void PlaySE(const std::string& _name);
    void PlayBGM(const std::string& _name);
    void StopAllSE();
    void StopSE(const std::string& _name);

    void PlayGuideSound();
    void PlayCloseEyeSound();
    void PlayOpenEyeSound();
    void PlayRestNoticeSound();
    void PlayAttentionNoticeSound();
    void PlayConcentrationNoticeSound();
    void PlayEndNoticeSound();
    void PlayNeuroFeedBackSound();
    void StopGuideSound();
    void StopRestNoticeSound();
    void StopAttentionNoticeSound();
    void StopConcentrationNoticeSound();
    void StopEndNoticeSound();
};

}  // namespace kzc::sound
