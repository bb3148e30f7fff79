// One frame's steps in their order, and the lifecycle across a scene load.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "platform/engine/engine.h"
#include "platform/engine/engine_internal.h"

using namespace kzc::engine;

namespace {

// Shared by every Stepper, so entries from different objects land in one sequence. SetUp clears
// it, and a test clears it again to drop its own preparation.
std::vector<std::string> g_log;

class Stepper : public BehaviourOf<Stepper> {
  public:
    static constexpr const char* kTypeName = "Stepper";
    std::string tag;
    Object* moved = nullptr;  // the object a tween moves
    // Read at the moment of the call, so the logged number tells whether the tween had already
    // run: 0 before it, 100 after it. Without a moved object the text is empty.
    std::string y() const {
        return moved ? std::to_string(static_cast<int>(moved->transform.localPosition.y)) : "";
    }
    void Start() override { g_log.push_back(tag + " start"); }
    void Update() override { g_log.push_back(tag + " update"); }
    void OnDisable() override { g_log.push_back(tag + " disable"); }
    void OnDestroy() override { g_log.push_back(tag + " destroy y=" + y()); }
    // Runs up to the co_await inside startCoroutine. The log entry is written only on resumption,
    // which places the task step within the frame.
    Task waitAFrame() {
        co_await NextFrame();
        g_log.push_back(tag + " task y=" + y());
    }
    // The counter belongs to the test, not to the behaviour, so it can still be read after the
    // behaviour is destroyed.
    Task waitLong(int* resumed) {
        co_await WaitForSeconds(10);
        ++*resumed;
    }
};

void write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

class FrameOrderTest : public ::testing::Test {
  protected:
    // Writes two scenes of one plain object each and loads "One", so the Steppers a test adds are
    // the only behaviours that log.
    void SetUp() override {
        g_log.clear();
        assets = kzc::testing::freshFolder("frame-assets");
        data = kzc::testing::freshFolder("frame-data");
        write(assets + "/scenes/scenes.json", R"({"scenes": ["One", "Two"]})");
        write(assets + "/scenes/One.json", R"({"objects": [{"name": "Old"}]})");
        write(assets + "/scenes/Two.json", R"({"objects": [{"name": "New"}]})");
        EngineOptions o;
        o.dataFolder = data;
        o.assetsFolder = assets;
        engine = std::make_unique<Engine>(std::move(o));
        ASSERT_TRUE(engine->loadSceneNow("One"));
    }
    void TearDown() override {
        // The engine goes first, so its teardown runs while its folders still exist.
        engine.reset();
        std::filesystem::remove_all(assets);
        std::filesystem::remove_all(data);
    }
    Stepper& add(const std::string& name, Object* parent = nullptr) {
        auto& s = engine->createObject(name, parent)->addComponent<Stepper>();
        s.tag = name;
        return s;
    }
    std::string assets, data;
    std::unique_ptr<Engine> engine;
};

TEST_F(FrameOrderTest, StepsRunInTheDocumentedOrder) {
    Stepper& a = add("a");
    Stepper& c = add("c");
    Object* slider = engine->createObject("slider");
    a.moved = c.moved = slider;
    engine->frame();  // a and c have started
    g_log.clear();

    // Added after the warm-up frame, so its Start is still pending, while a and c have theirs
    // behind them.
    Stepper& b = add("b");  // starts in the next frame
    b.moved = slider;
    engine->addPump([](double) { g_log.push_back("pump"); });
    // Suspends at NextFrame before the frame begins, so it is due in the frame under test.
    a.startCoroutine(a.waitAFrame());
    // The tween takes 0.01 s and a frame 0.02 s, so y goes from 0 to 100 in one tween step. Any
    // entry logged before that step reads 0, any later one 100.
    engine->tweens().moveLocalY(slider, 100, 0.01);  // done within one frame
    // Both requests are deferred: c loses its Update in this frame, but its OnDisable and
    // OnDestroy wait until after the tweens, and the scene change comes last.
    engine->destroy(c.owner());
    engine->loadScene("Two");
    engine->frame();

    EXPECT_EQ(g_log, (std::vector<std::string>{
                         "b start",  // 1. start pending behaviours
                         "pump",     // 2. port callbacks
                         "a update",
                         "b update",    // 3. Update (not the destroyed c)
                         "a task y=0",  // 4. due tasks, before the tweens
                         "c disable",
                         "c destroy y=100",  // 6. destroyed, after the tweens (5)
                         "a disable",
                         "a destroy y=100",  // 7. the scene load ends the old scene
                         "b disable",
                         "b destroy y=100",
                     }));
    EXPECT_EQ(engine->activeScene()->name(), "Two");
    // Scene "Two" holds no behaviour, so zero means that a, b and c are all gone from the engine's
    // count.
    EXPECT_EQ(EngineInternals::liveBehaviourCount(*engine), 0u);
}

TEST_F(FrameOrderTest, SceneLoadEndsWaitingTasksOfTheOldSceneAndKeepsSurvivors) {
    Stepper& gone = add("gone");
    Stepper& kept = add("kept");
    // Must come before the load: it is the only difference between the two objects.
    engine->dontDestroyOnLoad(kept.owner());
    int goneResumed = 0, keptResumed = 0;
    gone.startCoroutine(gone.waitLong(&goneResumed));
    kept.startCoroutine(kept.waitLong(&keptResumed));
    // Both tasks ran to their first wait inside startCoroutine, so both are already suspended
    // here.
    ASSERT_EQ(engine->scheduler().liveCount(), 2u);

    engine->loadScene("Two");
    engine->frame();
    EXPECT_EQ(engine->scheduler().liveCount(), 1u) << "the old scene's task is freed with its owner";
    // 11 s is past the 10 s wait, so a task that had outlived its scene would show up in
    // goneResumed.
    engine->runFor(11);
    EXPECT_EQ(goneResumed, 0);
    EXPECT_EQ(keptResumed, 1);
    EXPECT_NE(engine->find("kept"), nullptr);
}

}  // namespace
