/*
 * Loads scenes from JSON files and checks the resulting tree, references, button listeners and
 * name lookups. SetUp writes the files, registers Clicker and its methods, and then loads "First",
 * so each test starts from the same scene. The data reaches a Clicker through configure, and a
 * button's clicks come back to its methods, which add to the shared g_clicks. Scenes change either
 * at once with loadSceneNow or at the end of a frame with loadScene.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine_fixture.h"
#include "platform/base/debug_log.h"
#include "platform/engine/engine.h"
#include "platform/engine/ui.h"

using namespace kzc::engine;
using kzc::CaptureLog;

namespace {

// Global so that the total does not depend on which Clicker was called; SetUp resets it.
int g_clicks = 0;

// Takes both kinds of reference from scene data, to a component and to an object, and offers
// methods with and without an argument for listeners named in the data.
class Clicker : public BehaviourOf<Clicker> {
  public:
    static constexpr const char* kTypeName = "Clicker";
    Ref<Text> label;
    Object* panel = nullptr;
    Object* rowTemplate = nullptr;
    void Awake() override {
        // Relies on configure having run before Awake; with the default value the object would go
        // with its scene.
        if (keepAcrossScenes) Engine::current().dontDestroyOnLoad(owner());
    }
    // Keeper's data gives only "keep", so the three reference lookups also run for keys that are
    // absent.
    void configure(const SceneData& d) override {
        label = d.component<Text>("label");
        panel = d.object("panel");
        rowTemplate = d.object("row");
        keepAcrossScenes = d.boolean("keep");
    }
    void Count() { ++g_clicks; }
    void Add(int n) { g_clicks += n; }
    bool keepAcrossScenes = false;
};

void write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

class SceneTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_clicks = 0;
        assets = kzc::testing::freshFolder("scene-assets");
        // The order of this list gives the scene indices: "First" is 0 and "Second" is 1.
        write(assets + "/scenes/scenes.json", R"({"scenes": ["First", "Second"]})");
        // Go's listeners and Manager's paths point at each other's part of the tree, and Manager
        // is listed after Canvas. References can therefore be resolved only once the objects of
        // the scene exist.
        write(assets + "/scenes/First.json", R"({
          "prefabs": {"Row": {"name": "Row", "components": [{"type": "Text", "text": "row"}]}},
          "objects": [
            {"name": "Keeper", "components": [{"type": "Clicker", "keep": true}]},
            {"name": "Canvas", "children": [
              {"name": "A"}, {"name": "B", "active": false},
              {"include": "parts/panel.json", "name": "Panel"},
              {"name": "Go", "components": [
                {"type": "Button", "onClick": [{"target": "Manager", "method": "Count"},
                                                {"target": "Manager", "method": "Add", "arg": 10}]}]}
            ]},
            {"name": "Manager", "components": [
              {"type": "Clicker", "label": "Canvas/Panel/Label", "panel": "Canvas/Panel", "row": "prefab:Row"}]}
          ]})");
        // The panel has a name of its own, "Included", which the including entry replaces. The
        // path "Canvas/Panel/Label" works only with the replaced name.
        write(
            assets + "/scenes/parts/panel.json",
            R"({"name": "Included", "children": [{"name": "Label", "components": [{"type": "Text", "text": "hi"}]}]})");
        write(assets + "/scenes/Second.json", R"({"objects": [{"name": "Only"}]})");
        EngineOptions o;
        o.dataFolder = kzc::testing::freshFolder("scene-data");
        o.assetsFolder = assets;
        engine = std::make_unique<Engine>(std::move(o));
        // Registration has to come before the load, because the scene names the type and its
        // methods as plain strings.
        engine->registry().add<Clicker>();
        engine->registry().method<Clicker>("Count", &Clicker::Count);
        engine->registry().method<Clicker>("Add", &Clicker::Add);
        ASSERT_TRUE(engine->loadSceneNow("First"));
    }
    std::string assets;
    std::unique_ptr<Engine> engine;
};

TEST_F(SceneTest, ChildIndicesFollowSceneDataAndReferencesResolve) {
    Object* canvas = engine->find("Canvas");
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->child(0)->name, "A");
    EXPECT_EQ(canvas->child(1)->name, "B");
    EXPECT_FALSE(canvas->child(1)->activeSelf());
    EXPECT_EQ(canvas->child(2)->name, "Panel") << "an include takes the overriding name";
    // B is inactive, so a search limited to active objects would miss it.
    EXPECT_NE(engine->find("B"), nullptr) << "inactive objects are found by name";
    auto* m = engine->find("Manager")->getComponent<Clicker>();
    ASSERT_TRUE(m->label);
    EXPECT_EQ(m->label->text, "hi");
    EXPECT_EQ(m->panel, canvas->child(2));
    ASSERT_NE(m->rowTemplate, nullptr);
    // The template comes from "prefabs" and is not itself a child of Canvas. The copy is appended
    // after A, B, Panel and Go, which gives it index 4.
    Object* row = engine->instantiate(*m->rowTemplate, canvas);
    EXPECT_EQ(row->getComponent<Text>()->text, "row");
    EXPECT_EQ(canvas->child(4), row);
}

TEST_F(SceneTest, DataBoundListenersAreCalledAndRemovedWithTheRest) {
    auto* go = engine->find("Go")->getComponent<Button>();
    EXPECT_TRUE(go->click());
    // Count adds 1 and Add gets 10 from the data, so 11 shows that both listeners ran and that the
    // argument arrived.
    EXPECT_EQ(g_clicks, 11);
    // Listeners bound by the data are removed too, so the second click leaves the total at 11.
    go->onClick.removeAllListeners();
    go->click();
    EXPECT_EQ(g_clicks, 11);
}

TEST_F(SceneTest, LoadingKeepsSurvivorsAndDropsTheRest) {
    ObjectRef keeper = engine->find("Keeper");
    ObjectRef canvas = engine->find("Canvas");
    // Loads by index, here "Second"; the request is carried out at the end of the next frame.
    engine->loadScene(1);
    EXPECT_TRUE(canvas) << "the load waits for the end of the frame";
    engine->frame();
    EXPECT_EQ(engine->activeScene()->name(), "Second");
    EXPECT_TRUE(keeper);
    EXPECT_FALSE(canvas);
    EXPECT_NE(engine->find("Only"), nullptr);
    // The survivor is the same object, not a copy made for the new scene.
    EXPECT_EQ(engine->find("Keeper"), keeper.get());
}

TEST_F(SceneTest, UnknownComponentTypeIsReportedNotFatal) {
    CaptureLog log;
    // Written after the engine was created and absent from scenes.json, yet it loads by name. The
    // object is kept even though its component is skipped.
    write(assets + "/scenes/Bad.json", R"({"objects": [{"name": "X", "components": [{"type": "Nope"}]}]})");
    EXPECT_TRUE(engine->loadSceneNow("Bad"));
    EXPECT_TRUE(log.contains("unknown component type \"Nope\""));
    EXPECT_NE(engine->find("X"), nullptr);
}

}  // namespace

// Lookups by name see every change of the tree since the last lookup: the first match in
// depth-first order, never a destroyed or renamed-away object.
TEST_F(SceneTest, FindByNameFollowsRenamesMovesAndDestruction) {
    Object* canvas = engine->find("Canvas");
    Object* label = engine->find("Label");
    ASSERT_TRUE(canvas && label);

    // A plain assignment to name has to be enough for the next lookup to notice the change.
    label->name = "Caption";
    EXPECT_EQ(engine->find("Label"), nullptr);
    EXPECT_EQ(engine->find("Caption"), label);

    // A second "Caption" before the first in depth-first order wins.
    Object* early = engine->createObject("Early", canvas);
    // Early is created as the last child of Canvas and then moved under A, the first child. That
    // puts it ahead of Label, which sits under Panel at index 2.
    early->setParent(engine->find("A"));
    EXPECT_EQ(engine->find("Early"), early);
    early->name = "Caption";
    EXPECT_EQ(engine->find("Caption"), early);
    ASSERT_EQ(engine->findAll("Caption").size(), 2u);
    // findAll lists matches in the same depth-first order, so the match that find passes over
    // comes second.
    EXPECT_EQ(engine->findAll("Caption")[1], label);

    engine->destroy(early);
    engine->frame();
    EXPECT_EQ(engine->find("Caption"), label);

    // Takes effect without a frame. The label pointer is dead from here on, so the checks below go
    // by name only.
    ASSERT_TRUE(engine->loadSceneNow("Second"));
    EXPECT_EQ(engine->find("Caption"), nullptr);
    EXPECT_NE(engine->find("Only"), nullptr);
    EXPECT_NE(engine->find("Keeper"), nullptr) << "kept objects stay findable";
}
