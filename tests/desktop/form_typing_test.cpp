// Typing into the subject form at the window: keys delivered to the window, where the field's
// content type decides what stays, and the editor shows what the engine kept.
#include <QLineEdit>

#include "platform/engine/ui.h"
#include "window_fixture.h"

namespace kzc::desktop::test {
namespace {

TEST(WindowForm, NumberAndBirthdayFieldsKeepOnlyWhatTheirContentTypeTakes) {
    AppInWindow app("window-form-typing");
    ASSERT_TRUE(app.engine().loadSceneNow("KZC"));
    app.step(3);
    app.engine().find("MainWindow")->setActive(false);
    app.engine().find("MeasureWindow")->setActive(true);
    app.engine().find("InformationInputDialog2")->setActive(true);
    app.step(3);

    struct Typed {
        const char* field;
        const char* keys;
        const char* kept;
    };
    const Typed typed[] = {
        {"BirthdayInputField", "2010/01/15-99x", "20100115-9"},
        {"HeightInputfield", "abc", ""},
        {"WeightInputField", "4o.5kg", "4.5"},
        {"LeftEyeSightInputField", "1.0.2", "1.02"},
        {"NameInputfield", "王小明 2", "王小明 2"},
    };
    auto* bar = app.engine().find("InformationScrollbar")->getComponent<engine::Scrollbar>();
    // Scrolls until the field's middle is in sight, as a person would.
    auto bringIntoView = [&](ObjectWidget* w) {
        for (int turn = 0; turn <= 20 && !w->visibleRegion().contains(w->rect().center()); ++turn) {
            bar->setValue(1.f - static_cast<float>(turn) / 20.f);
            app.step();
        }
    };
    for (const Typed& t : typed) {
        ObjectWidget* w = app.widget(t.field);
        ASSERT_NE(w, nullptr) << t.field;
        bringIntoView(w);
        app.typeInto(t.field, QString::fromUtf8(t.keys));
        app.step(2);
        EXPECT_EQ(app.engine().find(t.field)->getComponent<engine::InputField>()->text, t.kept) << t.field;
        auto* editor = qobject_cast<QLineEdit*>(w->editor());
        ASSERT_NE(editor, nullptr) << t.field;
        EXPECT_EQ(editor->text().toStdString(), t.kept)
            << t.field << ": the editor shows what the field kept";
    }

    // A refused key leaves the cursor where it was typed: the next key lands there.
    bringIntoView(app.widget("WeightInputField"));
    app.typeInto("WeightInputField", QString());
    app.user.key(Qt::Key_A, Qt::ControlModifier);
    app.user.key(Qt::Key_Backspace);
    app.user.type(QStringLiteral("12"));
    app.user.key(Qt::Key_Home);
    app.user.type(QStringLiteral("x"));
    app.user.type(QStringLiteral("3"));
    EXPECT_EQ(app.engine().find("WeightInputField")->getComponent<engine::InputField>()->text, "312");
}

// 140秒频谱 on the form shows the spectrum box in the engine; the form stays in sight over it.
TEST(WindowForm, TheSpectrumButtonLeavesTheFormInSight) {
    AppInWindow app("window-form-spectrum");
    ASSERT_TRUE(app.engine().loadSceneNow("KZC"));
    app.step(3);
    app.engine().find("MainWindow")->setActive(false);
    app.engine().find("MeasureWindow")->setActive(true);
    app.engine().find("InformationInputDialog2")->setActive(true);
    app.step(3);
    app.click("View140Button");
    app.step(3);
    engine::Object* box = app.engine().find("FFT3dBox");
    ASSERT_TRUE(box->activeSelf());
    EXPECT_EQ(pixelsAddedBy(*app.window, {app.presenter().widgetFor(box)}), 0) << "the box covers the form";
    EXPECT_GT(topmostShare(*app.window, *app.widget("InformationInputDialog2")), 0.99);
}

}  // namespace
}  // namespace kzc::desktop::test
