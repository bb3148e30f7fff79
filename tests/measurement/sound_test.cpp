// The sound player: effect pool, background-music channel, stops, registration, single copy.
#include "measurement_fixture.h"

namespace kzc::testing {
namespace {

using sound::SoundManager;

class Sounds : public MeasurementScene {
  protected:
    // Dereferences the shared instance unchecked, so the scene must have created it before a test
    // calls this.
    SoundManager& sm() { return *SoundManager::instance.get(); }
    bool playing(std::size_t player) { return sm().audioSourceEffects[player]->isPlaying(); }
};

TEST_F(Sounds, SceneRegistersTheCuesAndFourPlayers) {
    ASSERT_TRUE(SoundManager::instance);
    EXPECT_EQ(sm().audioSourceEffects.size(), 4u);
    EXPECT_EQ(sm().playSoundName, std::vector<std::string>(4));
    ASSERT_EQ(sm().bgmSounds.size(), 1u);
    EXPECT_EQ(sm().bgmSounds[0].name, "KZC1");
    for (auto& s : sm().effectSounds) {
        ASSERT_TRUE(s.clip) << s.name;
        EXPECT_GT(s.clip->length, 0.1) << s.name;
    }
}

// The guide plays on audioSourceBFM, outside the effect pool, so StopAllSE does not reach it. The
// close-eye cue takes the first free player, 0, and that one is silenced.
TEST_F(Sounds, GuideSoundOutlivesStopAllSE) {
    sm().PlayGuideSound();
    sm().PlayCloseEyeSound();
    sm().StopAllSE();
    EXPECT_TRUE(sm().audioSourceBFM->isPlaying());
    EXPECT_FALSE(playing(0));
    EXPECT_EQ(sm().playSoundName[0], "KZC2");  // names stay
}

// The rest notice and the neurofeedback cue take players 0 and 1, then KZC5 and KZC6 take 2 and 3.
// With all four busy, KZC7 starts no cue, replaces no stored name and leaves a log line.
TEST_F(Sounds, TwoCuesPlayTogetherAndABusyPoolDropsTheNext) {
    kzc::CaptureLog log;
    sm().PlayRestNoticeSound();
    sm().PlayNeuroFeedBackSound();
    EXPECT_TRUE(playing(0) && playing(1));
    sm().PlaySE("KZC5");
    sm().PlaySE("KZC6");
    const std::size_t started = cues_->cues.size();
    sm().PlaySE("KZC7");
    EXPECT_EQ(cues_->cues.size(), started);
    EXPECT_EQ(sm().playSoundName, (std::vector<std::string>{"KZC4", "ding", "KZC5", "KZC6"}));
    for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(playing(i));
    EXPECT_TRUE(log.contains("사용 중"));
}

// StopSE goes by the stored name, which a player keeps after its sound ends. Both calls therefore
// match player 0, already silent, and the copy on player 1 plays on.
TEST_F(Sounds, StopSEStopsOnlyTheFirstMatchingPlayer) {
    sm().PlaySE("KZC2");
    sm().PlaySE("KZC2");
    sm().audioSourceEffects[0]->stop();  // the first one has ended
    sm().StopSE("KZC2");
    EXPECT_TRUE(playing(1));
    sm().StopSE("KZC2");
    EXPECT_TRUE(playing(1));
}

// KZC1 is registered as background music only and KZC2 as an effect only, so each fails in the
// other list. Lookup is case-sensitive, so kzc2 fails too.
TEST_F(Sounds, NamesAreLookedUpInTheirOwnList) {
    kzc::CaptureLog log;
    sm().PlaySE("KZC1");
    sm().PlayBGM("KZC2");
    sm().PlaySE("kzc2");
    EXPECT_EQ(log.count("KZC1사운드가 SoundManager에 등록되지 않았습니다."), 1);
    EXPECT_EQ(log.count("KZC2사운드가 SoundManager에 등록되지 않았습니다."), 1);
    EXPECT_EQ(log.count("kzc2사운드가 SoundManager에 등록되지 않았습니다."), 1);
    EXPECT_TRUE(cues_->cues.empty());
    sm().StopGuideSound();
    EXPECT_EQ(log.count("StopGuideSound"), 1);
}

TEST_F(Sounds, SecondCopyFromALaterSceneRemovesItself) {
    SoundManager* first = SoundManager::instance.get();
    ASSERT_TRUE(engine_->loadSceneNow("MeasureTest"));
    cues_->bdm = nullptr;  // the old scene's controller is gone
    // The removal has to take effect in this frame before the copies are counted.
    engine_->frame();
    EXPECT_EQ(SoundManager::instance.get(), first);
    int copies = 0;
    for (auto* scene : engine_->loadedScenes())
        for (auto& root : scene->roots()) copies += root->getComponent<SoundManager>() != nullptr;
    EXPECT_EQ(copies, 1);
    first->PlayCloseEyeSound();
    EXPECT_EQ(cues_->countOf("KZC2"), 1);
}

}  // namespace
}  // namespace kzc::testing
