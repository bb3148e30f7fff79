/*
 * Checks when a behaviour's callbacks run as its object is attached, deactivated, destroyed or
 * copied. Most tests build a parent and child with makeTree, change the tree, and compare the
 * shared g_calls log with the expected order. Activation and deactivation act at once, whereas
 * Start, Update and destruction need a frame, so the tests look at the log both before and after
 * engine->frame().
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"
#include "platform/engine/engine.h"
#include "platform/engine/engine_internal.h"

using namespace kzc::engine;

namespace {

// Filled by every Probe and cleared in SetUp. Updates are counted per Probe instead of logged, so
// the size and the last entries of this log stay predictable over many frames.
std::vector<std::string> g_calls;

class Probe : public BehaviourOf<Probe> {
  public:
    static constexpr const char* kTypeName = "Probe";
    std::string tag;
    void Awake() override { g_calls.push_back("awake " + tag); }
    void OnEnable() override { g_calls.push_back("enable " + tag); }
    void Start() override { g_calls.push_back("start " + tag); }
    void Update() override { ++updates; }
    void OnDisable() override { g_calls.push_back("disable " + tag); }
    void OnDestroy() override { g_calls.push_back("destroy " + tag); }
    int updates = 0;
};

// Plain pointers that own nothing: they hold only as long as the engine keeps the tree.
struct Tree {
    Object* parent;
    Object* child;
    Probe* p;
    Probe* c;
};

// The tree is built detached and attached last. The tags are therefore set before Awake logs them,
// and an inactive child is inactive from the start.
Tree makeTree(Engine& e, bool childActive = true) {
    auto root = std::make_shared<Object>("parent");
    auto& p = root->addComponent<Probe>();
    p.tag = "parent";
    auto kid = std::make_shared<Object>("child");
    auto& c = kid->addComponent<Probe>();
    c.tag = "child";
    kid->setActive(childActive);
    kid->setParent(root.get());
    Object* raw = root.get();
    e.attachRoot(root);
    return {raw, raw->child(0), &p, &c};
}

class LifecycleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_calls.clear();
        engine = kzc::testing::makeEngine(kzc::testing::freshFolder("life"));
    }
    std::unique_ptr<Engine> engine;
};

TEST_F(LifecycleTest, EnableRunsParentsFirstAndStartOnceBeforeFirstUpdate) {
    Tree t = makeTree(*engine);
    // Each object finishes Awake and OnEnable before its child begins; it is not all Awakes
    // followed by all OnEnables.
    EXPECT_EQ(g_calls,
              (std::vector<std::string>{"awake parent", "enable parent", "awake child", "enable child"}));
    EXPECT_EQ(t.p->updates, 0);
    engine->frame();
    // Four entries from attaching plus one Start for each object make six, so the Starts sit at
    // indices 4 and 5.
    EXPECT_EQ(g_calls.size(), 6u);
    EXPECT_EQ(g_calls[4], "start parent");
    EXPECT_EQ(g_calls[5], "start child");
    EXPECT_EQ(t.p->updates, 1);
    engine->runFrames(3);
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "start parent"), 1);
    // One update from the first frame and three from runFrames(3).
    EXPECT_EQ(t.c->updates, 4);
}

TEST_F(LifecycleTest, DisableAndDestroyRunChildrenFirst) {
    Tree t = makeTree(*engine);
    engine->frame();
    g_calls.clear();
    t.parent->setActive(false);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"disable child", "disable parent"}));
    // Activated again so that the destruction has to disable the objects itself; otherwise the two
    // disable entries would be missing below.
    t.parent->setActive(true);
    g_calls.clear();
    engine->destroy(t.parent);
    EXPECT_TRUE(g_calls.empty()) << "destruction waits for the end of the frame";
    engine->frame();
    // The whole subtree is disabled before the first OnDestroy, and both passes go from child to
    // parent.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"disable child", "disable parent", "destroy child",
                                                 "destroy parent"}));
}

TEST_F(LifecycleTest, InactiveObjectGetsNoCallsUntilActivated) {
    Tree t = makeTree(*engine, /*childActive=*/false);
    engine->runFrames(3);
    EXPECT_EQ(std::count_if(g_calls.begin(), g_calls.end(), [](auto& s) { return s.ends_with("child"); }), 0);
    EXPECT_EQ(t.c->updates, 0);
    t.child->setActive(true);
    // Awake was only postponed: it runs inside setActive, followed by OnEnable, while Start still
    // waits for the next frame.
    EXPECT_EQ(g_calls[g_calls.size() - 2], "awake child");
    EXPECT_EQ(g_calls.back(), "enable child");
    engine->frame();
    EXPECT_EQ(g_calls.back(), "start child");
    EXPECT_EQ(t.c->updates, 1);
}

TEST_F(LifecycleTest, HandlesReadAsGoneAfterDeferredDestroy) {
    Tree t = makeTree(*engine);
    ObjectRef handle(t.child);
    Ref<Probe> probe(t.c);
    engine->destroy(t.child);
    // Destroy only marks the child, so a handle stays true until the frame has ended; code that
    // runs in between still sees the object.
    EXPECT_TRUE(handle) << "still there during the frame";
    engine->frame();
    EXPECT_FALSE(handle);
    EXPECT_FALSE(probe);
    EXPECT_EQ(t.parent->childCount(), 0u);
}

TEST_F(LifecycleTest, InstantiateCopiesComponentsAndChildren) {
    Tree t = makeTree(*engine);
    t.child->name = "row";
    // Changed on the live object after it was attached, so the copy must take the present state
    // and not the state at creation.
    t.child->transform.localPosition = {1, 2, 3};
    auto* host = engine->createObject("host");
    Object* copy = engine->instantiate(*t.parent, host);
    ASSERT_EQ(copy->childCount(), 1u);
    EXPECT_EQ(copy->child(0)->name, "row");
    EXPECT_EQ(copy->child(0)->transform.localPosition, (Vec3{1, 2, 3}));
    auto* copied = copy->child(0)->getComponent<Probe>();
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, t.c);
    // The tag is a field of the Probe set in makeTree, so it stays "child" although the object was
    // renamed to "row".
    EXPECT_EQ(copied->tag, "child");
    EXPECT_TRUE(EngineInternals::awoken(*copied)) << "a copy in an active tree wakes up";
    engine->frame();
    EXPECT_EQ(copied->updates, 1);
}

}  // namespace
