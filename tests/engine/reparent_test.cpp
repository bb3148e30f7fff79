// Moving objects in the tree: activation follows the move, and moves that would break the tree
// or a running teardown are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"
#include "platform/base/debug_log.h"
#include "platform/engine/engine.h"
#include "platform/engine/engine_internal.h"

using namespace kzc::engine;
using kzc::CaptureLog;

namespace {

// One list shared by all probes, so the order of callbacks across objects can be compared. SetUp
// empties it, and tests clear it again to leave out the calls of their own preparation.
std::vector<std::string> g_calls;

// Records its lifecycle callbacks in g_calls and, through the fields below, can move or destroy
// objects from inside a callback, where the tree is in the middle of a change.
class Probe : public BehaviourOf<Probe> {
  public:
    static constexpr const char* kTypeName = "Probe";
    std::string tag;
    Object* moveOnDisable = nullptr;     // moved under this object's parent from OnDisable
    Object* destroyOnDisable = nullptr;  // destroyed from OnDisable
    // Must be set before Awake runs, so the component has to be added while its object is
    // inactive.
    bool destroySelfInAwake = false;
    void Awake() override {
        g_calls.push_back("awake " + tag);
        if (destroySelfInAwake) Engine::current().destroy(owner());
    }
    void OnEnable() override { g_calls.push_back("enable " + tag); }
    void Start() override { g_calls.push_back("start " + tag); }
    void Update() override { ++updates; }
    void OnDisable() override {
        g_calls.push_back("disable " + tag);
        if (moveOnDisable) moved = moveOnDisable->setParent(owner());
        if (destroyOnDisable) Engine::current().destroy(destroyOnDisable);
    }
    void OnDestroy() override { g_calls.push_back("destroy " + tag); }
    int updates = 0;
    // Starts true so that a false value proves both that OnDisable made the attempt and that
    // setParent refused it.
    bool moved = true;
};

class ReparentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_calls.clear();
        folder = kzc::testing::freshFolder("reparent");
        engine = kzc::testing::makeEngine(folder);
    }
    void TearDown() override {
        // The engine goes first, so that it no longer exists when the folder it was made with is
        // removed.
        engine.reset();
        std::filesystem::remove_all(folder);
    }
    Probe& add(const std::string& name, Object* parent = nullptr) {
        Object* o = engine->createObject(name, parent);
        // On an active object Awake and OnEnable run inside this call, before the tag is set, so
        // their entries carry an empty tag. Under an inactive parent they wait and show the right
        // name.
        auto& p = o->addComponent<Probe>();
        p.tag = name;
        return p;
    }
    std::string folder;
    std::unique_ptr<Engine> engine;
};

TEST_F(ReparentTest, MovingUnderAnInactiveParentDisablesAndBackEnables) {
    Object* shelf = engine->createObject("shelf");
    shelf->setActive(false);
    Probe& mover = add("mover");
    Probe& child = add("child", mover.owner());
    // One frame lets both probes start, so that the list cleared next holds nothing but the
    // effects of the move.
    engine->frame();
    g_calls.clear();

    ASSERT_TRUE(mover.owner()->setParent(shelf));
    // Disabling goes from the child up to its parent; enabling, checked further down, goes from
    // the parent to the child.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"disable child", "disable mover"}));
    const int updates = mover.updates;
    engine->runFrames(3);
    EXPECT_EQ(mover.updates, updates) << "no Update under an inactive parent";
    EXPECT_FALSE(mover.isActiveAndEnabled());

    g_calls.clear();
    ASSERT_TRUE(mover.owner()->setParent(nullptr));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"enable mover", "enable child"}));
    engine->frame();
    EXPECT_EQ(mover.updates, updates + 1);
    EXPECT_EQ(child.updates, updates + 1);
}

TEST_F(ReparentTest, AnObjectNeverAwokenAwakesWhenMovedIntoTheActiveTree) {
    Object* shelf = engine->createObject("shelf");
    shelf->setActive(false);
    Probe& later = add("later", shelf);
    EXPECT_TRUE(g_calls.empty());
    ASSERT_TRUE(later.owner()->setParent(nullptr));
    // The tag is present in both entries because Awake was held back until the move, long after
    // add() had set it.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"awake later", "enable later"}));
}

TEST_F(ReparentTest, RefusesCyclesAndMovesDuringATeardownWithALogLine) {
    Probe& top = add("top");
    Probe& mid = add("mid", top.owner());
    Object* leaf = engine->createObject("leaf", mid.owner());
    Object* loose = engine->createObject("loose");

    struct Case {
        Object* moved;
        Object* target;
    };
    // The three targets are the object itself, its child and its grandchild, so the refusal has to
    // look at the whole line of ancestors and not just the direct parent.
    for (Case c : {Case{top.owner(), top.owner()}, Case{top.owner(), mid.owner()}, Case{top.owner(), leaf}}) {
        CaptureLog log;
        EXPECT_FALSE(c.moved->setParent(c.target)) << c.target->name;
        EXPECT_TRUE(log.contains("setParent refused")) << c.target->name;
        EXPECT_EQ(top.owner()->parent(), nullptr);
        EXPECT_EQ(leaf->scene(), top.owner()->scene()) << "scene() still ends";
    }

    // While the subtree is being disabled nothing moves into it.
    mid.moveOnDisable = loose;
    CaptureLog log;
    // Disabling top also disables mid, whose OnDisable then tries to take in `loose` while the
    // teardown is still running.
    top.owner()->setActive(false);
    EXPECT_FALSE(mid.moved);
    EXPECT_TRUE(log.contains("is being disabled or destroyed"));
    EXPECT_EQ(loose->parent(), nullptr);
}

TEST_F(ReparentTest, AMoveUnderADoomedParentIsRefusedAndLeavesTheObjectEnabled) {
    Object* shelf = engine->createObject("shelf");
    shelf->setActive(false);
    Probe& mover = add("mover");
    engine->frame();

    // Refused before anything happens: the target is already on its way out.
    engine->destroy(shelf);
    // destroy() has only marked the shelf: the pointer can still be passed to setParent until the
    // next frame carries out the destruction.
    g_calls.clear();
    {
        CaptureLog log;
        EXPECT_FALSE(mover.owner()->setParent(shelf));
        EXPECT_TRUE(log.contains("setParent refused"));
    }
    EXPECT_TRUE(g_calls.empty()) << "no OnDisable for a move that cannot happen";
    engine->frame();

    // Refused after OnDisable destroyed the target: the object is enabled again where it stands.
    Object* bin = engine->createObject("bin");
    // The target has to be inactive, since only then does the move disable the mover and run the
    // OnDisable that destroys the bin. The target is therefore fit when the move begins and doomed
    // halfway through it.
    bin->setActive(false);
    mover.destroyOnDisable = bin;
    g_calls.clear();
    CaptureLog log;
    EXPECT_FALSE(mover.owner()->setParent(bin));
    EXPECT_TRUE(log.contains("setParent refused"));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"disable mover", "enable mover"}));
    EXPECT_EQ(mover.owner()->parent(), nullptr);
    EXPECT_TRUE(mover.isActiveAndEnabled());
    const int updates = mover.updates;
    engine->frame();
    EXPECT_EQ(mover.updates, updates + 1);
}

TEST_F(ReparentTest, DestroyDuringAwakeSkipsStartAndUpdateAndEndsCleanly) {
    Probe& bystander = add("bystander");
    Object* victim = engine->createObject("victim");
    // Inactive while the component is added, so that the tag and the flag are in place when Awake
    // finally runs.
    victim->setActive(false);
    auto& v = victim->addComponent<Probe>();
    v.tag = "victim";
    v.destroySelfInAwake = true;
    // The raw pointer must not be used once the frames below have destroyed the object; the
    // ObjectRef can still be asked and turns false.
    ObjectRef handle = victim;
    g_calls.clear();

    victim->setActive(true);
    engine->runFrames(2);
    // The destruction asked for in Awake is deferred, so OnEnable still runs. The victim then gets
    // no Start, and its OnDisable and OnDestroy come after the bystander has started.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"awake victim", "enable victim", "start bystander",
                                                 "disable victim", "destroy victim"}));
    EXPECT_FALSE(handle);
    EXPECT_EQ(bystander.updates, 2);
    EXPECT_EQ(EngineInternals::liveBehaviourCount(*engine), 1u);
}

TEST(EngineCurrentTest, WithoutAnEngineStopsWithAReason) {
    ASSERT_FALSE(Engine::exists());
    // The death check runs the statement in a child process, so stopping there does not end the
    // test run.
    EXPECT_DEATH(Engine::current(), "no engine exists");
}

}  // namespace
