// The BLE port's wiring into the engine: polled once per frame with the engine's time, and the
// simulated subject hearing the cues the speakers play.
#include <gtest/gtest.h>

#include "bluetooth_scene_fixture.h"
#include "platform/engine/audio.h"
#include "scripted_central.h"

namespace kzc::headset::test {
namespace {

struct CountingCentral : ScriptedCentral {
    // Keeps the time of each poll, so the test can check both how often the port polls and which
    // clock it passes on.
    void poll(double now) override { polls.push_back(now); }
    std::vector<double> polls;
};

TEST(BlePort, PollsEveryFrameWhileItLivesAndUninstallsItself) {
    auto engine = kzc::testing::makeEngine(kzc::testing::freshFolder("ble-port"));
    auto central = std::make_shared<CountingCentral>();
    {
        // The inner block ends the port's life while the engine and the central go on, which lets
        // the checks after it see what its destructor undid.
        BlePort port(*engine, central);
        EXPECT_EQ(Ble::central(), central.get());
        engine->runFrames(3);
        ASSERT_EQ(central->polls.size(), 3u);
        EXPECT_DOUBLE_EQ(central->polls[2], engine->time());
        EXPECT_GT(central->polls[2], central->polls[1]);
    }
    EXPECT_EQ(Ble::central(), nullptr);
    engine->runFrames(2);
    // Still three after two more frames: the destroyed port no longer receives the engine's
    // frames.
    EXPECT_EQ(central->polls.size(), 3u);
}

TEST(BlePort, TheSimulatedSubjectClosesAndOpensItsEyesWithTheCues) {
    auto engine = kzc::testing::makeEngine(kzc::testing::freshFolder("ble-ears"));
    auto sim = std::make_shared<ble::SimulatedHeadband>();
    BlePort port(*engine, sim);
    engine::Object* speaker = engine->createObject("Speaker");
    auto& source = speaker->addComponent<engine::AudioSource>();

    struct Step {
        const char* clip;
        bool eyesClosed;
    };
    // The order matters because the eyes keep their state between clips. "ding" expects closed
    // eyes only because "KZC2" closed them just before, so it shows that a clip which is no eye
    // cue changes nothing.
    for (const Step& step :
         {Step{"KZC1", false}, Step{"KZC2", true}, Step{"ding", true}, Step{"KZC3", false}}) {
        source.clip = engine->resources().makeClip(step.clip, 1.0);
        source.play();
        EXPECT_EQ(sim->eyesClosed(), step.eyesClosed) << step.clip;
    }
}

}  // namespace
}  // namespace kzc::headset::test
