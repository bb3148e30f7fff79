/*
 * Drives the engine's widgets directly, without running a frame: toggles sharing a group, a text
 * field, a button, and a colour gradient. The form is built under one root object, and the return
 * values of `tap`, `type` and `click` tell whether the input was accepted. The gradient test needs
 * no engine.
 */
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "platform/engine/engine.h"
#include "platform/engine/scene3d.h"
#include "platform/engine/ui.h"

using namespace kzc::engine;

TEST(UiTest, ToggleGroupKeepsOneOnAndInputFieldsHonourTheirSettings) {
    auto e = kzc::testing::makeEngine(kzc::testing::freshFolder("ui"));
    Object* root = e->createObject("form");
    auto& group = root->addComponent<ToggleGroup>();
    auto& male = e->createObject("MaleToggle", root)->addComponent<Toggle>();
    auto& female = e->createObject("FemaleToggle", root)->addComponent<Toggle>();
    male.group = &group;
    female.group = &group;
    // Starting with the other toggle lit makes the tap on `male` prove both halves: it turns on,
    // and its neighbour goes off.
    female.setIsOn(true);
    EXPECT_TRUE(male.tap());
    EXPECT_TRUE(male.isOn());
    EXPECT_FALSE(female.isOn());
    male.tap();
    EXPECT_TRUE(male.isOn()) << "tapping the lit toggle of a group changes nothing";

    auto& field = e->createObject("NameInputfield", root)->addComponent<InputField>();
    EXPECT_TRUE(field.type("王\n小明"));
    EXPECT_EQ(field.text, "王小明");
    field.readOnly = true;
    EXPECT_FALSE(field.type("x"));
    EXPECT_EQ(field.text, "王小明");

    auto& button = e->createObject("b", root)->addComponent<Button>();
    int n = 0;
    button.onClick.addListener([&] { ++n; });
    button.interactable = false;
    EXPECT_FALSE(button.click());
    // Enabled again, so that the inactive owner is the sole reason left for the next refusal.
    button.interactable = true;
    button.owner()->setActive(false);
    EXPECT_FALSE(button.click()) << "hidden buttons cannot be clicked";
    EXPECT_EQ(n, 0);
}

TEST(UiTest, GradientBlendsBetweenKeys) {
    Gradient g;
    g.keys = {{0, Color{0, 0, 0, 1}}, {0.5f, Color{1, 0, 0, 1}}, {1, Color{1, 1, 1, 1}}};
    EXPECT_EQ(g.evaluate(-1), (Color{0, 0, 0, 1}));
    // A quarter lies halfway between the keys at 0 and 0.5, so red is 0.5.
    EXPECT_EQ(g.evaluate(0.25f), (Color{0.5f, 0, 0, 1}));
    EXPECT_EQ(g.evaluate(0.75f), (Color{1, 0.5f, 0.5f, 1}));
    EXPECT_EQ(g.evaluate(2), (Color{1, 1, 1, 1}));
}
