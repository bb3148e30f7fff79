// The process-wide pieces: the singleton, the login state across scene loads, the small scene
// controls, and the JSON member test.
#include <gtest/gtest.h>

#include "platform/base/debug_log.h"
#include "shell/basic_scene_manager.h"
#include "shell/define.h"
#include "shell/player_info.h"
#include "shell/scene_controls.h"
#include "shell/train_scene_manager.h"
#include "shell_fixture.h"

using namespace kzc;
using shell::PlayerInfo;
using Single = shell::Singletion<PlayerInfo>;

namespace {

// The blank in this name is a no-break space (U+00A0). A lookup typed with an ordinary blank would
// not match it, and the same holds for the warning text below.
const std::string kSingletonName = "PlayerInfo\u00A0(Singleton)";
const std::string kShutDownWarning =
    "[Singleton]\u00A0Instance\u00A0'PlayerInfo'\u00A0already\u00A0destroyed.\u00A0Returning\u00A0null.";

class SingletonTest : public kzc::testing::ShellTest {};

TEST_F(SingletonTest, CreatesOneNamedObjectThatSurvivesSceneLoads) {
    ASSERT_TRUE(engine->loadSceneNow("Bluetooth"));
    PlayerInfo* first = Single::Instance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->gameObject().name, kSingletonName);
    EXPECT_TRUE(first->gameObject().dontDestroyOnLoad);
    EXPECT_EQ(Single::Instance(), first);

    // Initial values of the record.
    EXPECT_EQ(first->ResultURL, std::nullopt);
    EXPECT_EQ(first->CurrentSelectFileName, "");
    EXPECT_EQ(first->CurrentSelectFilePath, "");
    EXPECT_EQ(first->RecentFile_Name, std::nullopt);
    EXPECT_EQ(first->RecentFile_Date, std::nullopt);
    EXPECT_EQ(first->RecentFile_State, "[complete]");
    EXPECT_TRUE(first->recentFileList.empty());

    first->CurrentSelectFileName = "a.kzi";
    // loadScene is followed by a frame before the active scene is checked, while loadSceneNow is
    // used without one.
    engine->loadScene("KZC");
    engine->frame();
    EXPECT_EQ(engine->activeScene()->name(), "KZC");
    EXPECT_EQ(Single::Instance(), first);
    EXPECT_EQ(Single::Instance()->CurrentSelectFileName, "a.kzi");
}

TEST_F(SingletonTest, AdoptsAPlayerInfoAlreadyInTheSceneWithoutMarkingIt) {
    ASSERT_TRUE(engine->loadSceneNow("Bluetooth"));
    engine::Object* holder = engine->createObject("Holder");
    auto& present = holder->addComponent<PlayerInfo>();
    // Instance looks for an existing PlayerInfo before it creates one. The one it finds is taken
    // as it is: no object with the singleton name appears, and dontDestroyOnLoad stays false.
    EXPECT_EQ(Single::Instance(), &present);
    EXPECT_EQ(engine->find(kSingletonName), nullptr);
    EXPECT_FALSE(holder->dontDestroyOnLoad);
}

TEST_F(SingletonTest, AfterItsObjectIsDestroyedEveryCallWarnsAndYieldsNone) {
    ASSERT_TRUE(engine->loadSceneNow("Bluetooth"));
    PlayerInfo* p = Single::Instance();
    ASSERT_NE(p, nullptr);
    engine->destroy(&p->gameObject());
    engine->frame();

    kzc::CaptureLog log;
    EXPECT_EQ(Single::Instance(), nullptr);
    EXPECT_EQ(Single::Instance(), nullptr);
    // Two calls give two warnings, so the message is repeated and not limited to the first call.
    // No replacement object is created either.
    EXPECT_EQ(log.count(kShutDownWarning), 2);
    auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().level, kzc::LogLevel::Warning);
    EXPECT_EQ(engine->find(kSingletonName), nullptr);
}

TEST_F(SingletonTest, QuittingEndsItInEveryEngine) {
    // Two engines one after the other: the second one's quit must end the singleton too.
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            // The first round's quit left the static singleton state shut down, so it is reset
            // between the two engines. The old engine goes first, as in the fixture's TearDown,
            // and the new one starts with its own registry, which needs the components registered
            // again.
            engine.reset();
            Single::resetForTests();
            engine = kzc::testing::makeEngine(dataFolder);
            kzc::testing::registerMainSceneComponents(engine->registry());
        }
        ASSERT_TRUE(engine->loadSceneNow("Bluetooth"));
        ASSERT_NE(Single::Instance(), nullptr) << "round " << round;
        engine->application().quit();
        // The capture begins after quit, so the single warning counted below belongs to the one
        // Instance call.
        kzc::CaptureLog log;
        EXPECT_EQ(Single::Instance(), nullptr) << "round " << round;
        EXPECT_EQ(log.count(kShutDownWarning), 1);
    }
}

class SceneFlowTest : public kzc::testing::ShellTest {};

TEST_F(SceneFlowTest, LoginStateAndLanguageSurviveTheLaterScenes) {
    using B = shell::BasicSceneManager;
    B::api_token = "token-1";
    B::center_type = "T";
    B::center_code = "C-7";
    B::center_name = "Centre";
    B::member_name = "Operator";
    B::cont_count = 12;
    B::less_count = 88;
    // English is switched on so that the checks after the loop can tell a language picked by the
    // main scene from one merely left over.
    B::english = true;
    // KZC has to come last, because the language and TrainSceneManager checks after the loop look
    // at the main scene.
    for (const char* scene : {"Bluetooth", "KZC"}) {
        engine->loadScene(scene);
        engine->runFrames(2);
        EXPECT_EQ(engine->activeScene()->name(), scene);
        EXPECT_EQ(B::api_token, "token-1");
        EXPECT_EQ(B::center_type, "T");
        EXPECT_EQ(B::center_code, "C-7");
        EXPECT_EQ(B::center_name, "Centre");
        EXPECT_EQ(B::member_name, "Operator");
        EXPECT_EQ(B::cont_count, 12);
        EXPECT_EQ(B::less_count, 88);
    }
    // The main scene's TrainSceneManager picked Chinese when it was created.
    EXPECT_TRUE(B::chinese);
    EXPECT_FALSE(B::hangle || B::english || B::japanese || B::russian);

    auto* tsm = engine->findComponent<shell::TrainSceneManager>();
    ASSERT_NE(tsm, nullptr);
    EXPECT_EQ(tsm->version, engine->application().version);
}

TEST_F(SceneFlowTest, SceneControlsChangeSceneQuitAndSpin) {
    ASSERT_TRUE(engine->loadSceneNow("Bluetooth"));
    engine::Object* o = engine->createObject("Controls");
    auto& loader = o->addComponent<shell::SceneLoader>();
    // The argument is an index into the build order, so 0 leads to the first scene listed there.
    loader._ChangeScene(0);
    engine->frame();
    EXPECT_EQ(engine->activeScene()->name(), engine->buildOrder().at(0));

    // A new object is made after the scene change, since the earlier pointer belongs to the scene
    // that was left.
    o = engine->createObject("Start");
    o->addComponent<shell::Main>().OnClickStartButton();
    engine->frame();
    EXPECT_EQ(engine->activeScene()->name(), "KZC");

    o = engine->createObject("Spinner");
    o->transform.localEulerAngles = {10, 20, 30};
    o->addComponent<shell::Rotate>();
    engine->runFrames(6);  // starts and turns in the first frame already: six turns of 0.02 s
    // At 100 degrees per second, six steps of 0.02 s add 12 degrees, taking y from 20 to 32. The
    // other two axes must not move.
    EXPECT_NEAR(o->transform.localEulerAngles.y, 20 + 100 * 0.02 * 6, 1e-3);
    EXPECT_FLOAT_EQ(o->transform.localEulerAngles.x, 10);
    EXPECT_FLOAT_EQ(o->transform.localEulerAngles.z, 30);

    o->addComponent<shell::ExitBtn>().ExitBtn_evt();
    EXPECT_TRUE(engine->application().quitRequested());
}

TEST(JsonDataContainsKey, OnlyAnObjectWithTheMemberHasIt) {
    struct Case {
        const char* text;  // null: no value at all
        bool expected;
    };
    // An array element or a plain string equal to the key does not count as a member, but a member
    // whose value is null does.
    const Case cases[] = {
        {nullptr, false},
        {R"(["api_token"])", false},
        {R"("api_token")", false},
        {"42", false},
        {"null", false},
        {R"({"other": 1})", false},
        {R"({"api_token": "x"})", true},
        {R"({"api_token": null})", true},
    };
    for (const auto& c : cases) {
        // The text "null" parses to a real JSON value, which is a different case from the missing
        // value passed on as nullptr.
        std::optional<json::Json> value = c.text ? json::parse(c.text) : std::nullopt;
        EXPECT_EQ(shell::BasicSceneManager::JsonDataContainsKey(value ? &*value : nullptr, "api_token"),
                  c.expected)
            << (c.text ? c.text : "(missing)");
    }
}

}  // namespace
