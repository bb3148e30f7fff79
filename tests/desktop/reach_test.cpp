// Every control a person can see can be worked with the pointer and the keyboard: for each scene
// and each of its panels, a click in the middle of every shown control (delivered to the window
// at that place, so Qt's hit-testing picks the widget) reaches the engine's component; Tab walks
// the controls of the panel on top, Space and Enter press the focused one, Esc closes a dialog.
#include <set>

#include "desktop/keyboard_focus.h"
#include "platform/engine/ui.h"
#include "window_fixture.h"

namespace kzc::desktop::test {
namespace {

using engine::Object;

void collect(Object& o, std::vector<Object*>& out) {
    if (!o.activeInHierarchy()) return;
    out.push_back(&o);
    for (auto& c : o.children()) collect(*c, out);
}

std::vector<Object*> canvasRoots(engine::Engine& e) {
    std::vector<Object*> roots;
    for (engine::Scene* s : e.loadedScenes()) {
        for (auto& r : s->roots()) {
            if (r->getComponent<engine::Canvas>()) roots.push_back(r.get());
        }
    }
    return roots;
}

bool within(const Object* o, const Object* ancestor) {
    for (; o; o = o->parent()) {
        if (o == ancestor) return true;
    }
    return false;
}

bool usable(const Object& o) {
    if (auto* b = o.getComponent<engine::Button>()) return b->interactable;
    if (auto* t = o.getComponent<engine::Toggle>()) return t->interactable;
    if (auto* f = o.getComponent<engine::InputField>()) return f->interactable && !f->readOnly;
    return o.getComponent<engine::Scrollbar>() != nullptr;
}

// The shown, usable controls whose middle is on screen (not clipped away by a list), inside the
// dialog on top when one is shown (what lies behind a dialog is covered by it), in scene order.
std::vector<Object*> visibleControls(AppInWindow& app) {
    auto roots = canvasRoots(app.engine());
    Object* dialog = topDialog(roots);
    std::vector<Object*> all, out;
    for (Object* r : roots) collect(*r, all);
    for (Object* o : all) {
        ObjectWidget* w = app.presenter().widgetFor(o);
        if (!w || !w->isVisible() || !w->isControl() || !usable(*o)) continue;
        if (dialog && !within(o, dialog)) continue;
        if (!w->visibleRegion().contains(w->rect().center())) continue;
        out.push_back(o);
    }
    return out;
}

// Clicks the middle of `o` on the window; true when its component saw the click. Buttons and
// toggles lose their scene listeners first, so that a click changes nothing else.
bool clickReaches(AppInWindow& app, Object& o) {
    ObjectWidget* w = app.presenter().widgetFor(&o);
    if (auto* b = o.getComponent<engine::Button>()) {
        int clicks = 0;
        b->onClick.removeAllListeners();
        b->onClick.addListener([&clicks] { ++clicks; });
        app.user.clickOn(*w);
        return clicks == 1;
    }
    if (auto* t = o.getComponent<engine::Toggle>()) {
        t->onValueChanged.removeAllListeners();
        bool before = t->isOn();
        bool stays = before && t->group && !t->group->allowSwitchOff;  // a lit toggle of a group
        app.user.clickOn(*w);
        return stays ? t->isOn() : t->isOn() != before;
    }
    if (o.getComponent<engine::InputField>()) {
        app.user.clickOn(*w);
        return w->editor() && w->editor()->hasFocus();
    }
    if (auto* s = o.getComponent<engine::Scrollbar>()) {
        s->setValue(s->value > 0.7f ? 0.f : 1.f);
        app.user.clickOn(*w);
        return std::abs(s->value - 0.5f) < 0.1f;  // the handle follows the pointer to the middle
    }
    return false;
}

// Clicks every visible control not clicked before; returns how many were clicked.
int clickEveryControl(AppInWindow& app, const std::string& state, std::set<Object*>& done) {
    int clicked = 0;
    for (Object* o : visibleControls(app)) {
        if (!done.insert(o).second) continue;
        QWidget* hit = app.window->childAt(RealUser::centreOf(*app.presenter().widgetFor(o)));
        EXPECT_TRUE(clickReaches(app, *o))
            << state << ": a click on " << o->name << " did not reach it but "
            << (hit ? hit->objectName().toStdString() + " " + hit->metaObject()->className() : "nothing");
        ++clicked;
    }
    return clicked;
}

void show(AppInWindow& app, const std::vector<std::pair<const char*, bool>>& objects) {
    for (auto [name, on] : objects) {
        Object* o = app.engine().find(name);
        ASSERT_NE(o, nullptr) << name;
        o->setActive(on);
    }
    app.step(2);
}

TEST(WindowReach, AClickInTheMiddleOfEveryShownControlReachesTheEngine) {
    AppInWindow app("window-reach");
    std::set<Object*> done;
    EXPECT_EQ(clickEveryControl(app, "Login", done), 8);  // two fields, a toggle, five buttons
    show(app, {{"MsgPanel", true}});
    EXPECT_EQ(clickEveryControl(app, "Login message", done), 1);

    ASSERT_TRUE(app.engine().loadSceneNow("Bluetooth"));
    app.step(3);
    EXPECT_GE(clickEveryControl(app, "Bluetooth scan", done), 1);
    show(app, {{"ScanLayout", false}, {"ScanedLayout", true}});
    EXPECT_GE(clickEveryControl(app, "Bluetooth list", done), 1);
    show(app, {{"ScanedLayout", false}, {"ConnectLayout", true}});
    EXPECT_GE(clickEveryControl(app, "Bluetooth connect", done), 2);  // "next" waits for a connection
    for (const char* dialog : {"ErrormsgDialog", "LocationSettingDialog", "BluetoothSettingDialog"}) {
        show(app, {{dialog, true}});
        EXPECT_GE(clickEveryControl(app, dialog, done), 1) << dialog;
        show(app, {{dialog, false}});
    }

    done.clear();
    ASSERT_TRUE(app.engine().loadSceneNow("KZC"));
    app.step(3);
    EXPECT_GE(clickEveryControl(app, "main page", done), 4);
    show(app, {{"MainWindow", false}, {"MeasureWindow", true}, {"InformationInputDialog2", true}});
    // The form scrolls: step through it, clicking what each position shows.
    auto* bar = app.engine().find("InformationScrollbar")->getComponent<engine::Scrollbar>();
    int formControls = 0;
    for (int turn = 0; turn < 60; ++turn) {
        bar->setValue(1.f - static_cast<float>(turn) / 20.f);
        app.step();
        formControls += clickEveryControl(app, "subject form", done);
        if (bar->value <= 0) break;
    }
    EXPECT_GT(formControls, 150);  // 15 fields, 138 toggles, the buttons and the scroll bar
    show(app, {{"InformationInputDialog2", false},
               {"AnalysisRequestDialog", true},
               {"EndView", true},
               {"LabelManager", true},
               {"TimeLabelManager", true}});  // the labels lie over the whole window
    // 查看结果, 下一位, 复制地址
    EXPECT_EQ(clickEveryControl(app, "end view", done), 3);
    show(app, {{"AnalysisRequestDialog", false}, {"RecordViewPanel", true}});
    EXPECT_EQ(clickEveryControl(app, "record view", done), 2);  // redraw, close (the title bar was done)
    show(app, {{"RecordViewPanel", false}, {"FFT3dBox", true}});
    EXPECT_GE(clickEveryControl(app, "spectrum box", done), 1);
    show(app, {{"BrainMapPanel", true}});
    EXPECT_EQ(clickEveryControl(app, "brain map", done), 2);
    show(app,
         {{"BrainMapPanel", false}, {"MeasureWindow", false}, {"MainWindow", true}, {"FileOpenPopUp", true}});
    EXPECT_EQ(clickEveryControl(app, "record popup", done), 3);
    show(app, {{"FileOpenPopUp", false}, {"ErrorMsgDialog", true}});
    EXPECT_EQ(clickEveryControl(app, "error dialog", done), 1);
}

}  // namespace
}  // namespace kzc::desktop::test

namespace kzc::desktop::test {
namespace {

QWidget* focused() {
    return QApplication::focusWidget();
}

TEST(WindowReach, TabWalksTheControlsSpaceAndEnterPressEscClosesTheDialog) {
    AppInWindow app("window-keys");
    ObjectWidget* email = app.widget("EmailInputField");
    ObjectWidget* password = app.widget("PasswordInputField");
    ObjectWidget* save = app.widget("emailSaveToggle");
    ObjectWidget* login = app.widget("LoginButton");
    ASSERT_TRUE(email && password && save && login);

    // A message over the page keeps Tab inside it; Esc closes it with its own button.
    app.engine().find("MsgPanel")->setActive(true);
    app.step(2);
    app.user.clickOn(*app.widget("CloseButton"));  // closes it: the click works as before
    EXPECT_FALSE(app.engine().find("MsgPanel")->activeSelf());
    app.engine().find("MsgPanel")->setActive(true);
    app.step(2);
    app.user.key(Qt::Key_Tab);
    EXPECT_EQ(focused(), app.widget("CloseButton"));
    app.user.key(Qt::Key_Tab);
    EXPECT_EQ(focused(), app.widget("CloseButton")) << "Tab left the message for the page behind it";
    app.user.key(Qt::Key_Escape);
    EXPECT_FALSE(app.engine().find("MsgPanel")->activeSelf());

    app.typeInto("EmailInputField", QStringLiteral("op@centre.cn"));
    app.user.key(Qt::Key_Tab);
    ASSERT_EQ(focused(), password->editor());
    app.user.type(QStringLiteral("secret"));
    app.user.key(Qt::Key_Tab);
    ASSERT_EQ(focused(), save);
    auto* toggle = app.engine().find("emailSaveToggle")->getComponent<engine::Toggle>();
    bool before = toggle->isOn();
    app.user.key(Qt::Key_Space);
    EXPECT_NE(toggle->isOn(), before);
    app.user.key(Qt::Key_Backtab);
    EXPECT_EQ(focused(), password->editor());
    app.user.key(Qt::Key_Tab);
    app.user.key(Qt::Key_Tab);
    ASSERT_EQ(focused(), login);
    app.user.key(Qt::Key_Return);
    ASSERT_TRUE(app.stepUntil([&] { return app.sceneName() == "Bluetooth"; }));
    ASSERT_TRUE(app.server.waitForRequests(1, std::chrono::seconds(1)));
    EXPECT_NE(app.server.requests()[0].body.find("member_email=op%40centre.cn"), std::string::npos);
    EXPECT_NE(app.server.requests()[0].body.find("secret"), std::string::npos);
}

}  // namespace
}  // namespace kzc::desktop::test
