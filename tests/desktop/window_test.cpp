// The app in a real window under Xvfb: each scene shows its key controls, a person's clicks and
// typing drive the engine from login to the main scene, and the 3D views draw the surfaces.
#include <QPushButton>
#include <cmath>

#include "desktop/simulation_badge.h"
#include "desktop/surface_view.h"
#include "display/surface_chart.h"
#include "platform/engine/ui.h"
#include "shell/kzc_manager.h"
#include "window_fixture.h"

namespace kzc::desktop::test {
namespace {

void expectLooksLikeAScene(const QImage& shot, const char* scene) {
    SCOPED_TRACE(scene);
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(distinctColours(shot), 40);  // text, panels and buttons, not a plain fill
}

// The simulated headband's badge is drawn on the page: its red left and right of its text.
void expectSimulationBadge(AppInWindow& app, const QImage& shot, const char* scene) {
    SCOPED_TRACE(scene);
    const QRect badge = app.window->simulationBadge().geometry();
    ASSERT_TRUE(app.window->simulationBadge().isVisible());
    const QColor red(0xc6, 0x28, 0x28);
    for (QPoint p : {QPoint(badge.left() + badge.height() / 2, badge.center().y()),
                     QPoint(badge.right() - badge.height() / 2, badge.center().y())})
        EXPECT_EQ(QColor(shot.pixel(p)), red) << p.x() << "," << p.y();
}

TEST(Window, ClicksAndTypingTakeTheOperatorFromLoginToTheMainScene) {
    AppInWindow app("window-road");
    ASSERT_EQ(app.sceneName(), "Login");
    for (const char* control : {"LoginButton", "EmailInputField", "PasswordInputField", "emailSaveToggle"})
        EXPECT_TRUE(app.shownOnScreen(control)) << control;
    QImage login = app.screenshot();
    expectLooksLikeAScene(login, "Login");
    expectSimulationBadge(app, login, "Login");
    keepScreenshot(login, "login");

    // The password is masked on screen; what was typed reaches the engine's fields.
    app.typeInto("EmailInputField", QStringLiteral("op@centre.cn"));
    app.typeInto("PasswordInputField", QStringLiteral("secret"));
    auto* pass = app.widget("PasswordInputField")->findChild<QLineEdit*>();
    EXPECT_EQ(pass->echoMode(), QLineEdit::Password);
    EXPECT_EQ(app.engine().find("EmailInputField")->getComponent<engine::InputField>()->text, "op@centre.cn");

    // The toggle follows a tap on its widget.
    auto* save = app.engine().find("emailSaveToggle")->getComponent<engine::Toggle>();
    bool before = save->isOn();
    app.click("emailSaveToggle");
    EXPECT_NE(save->isOn(), before);
    app.click("emailSaveToggle");

    // Enter in the password field does what a click on the button would: nothing while 登录
    // takes no clicks (a login is on its way), the login once it does.
    auto* loginButton = app.engine().find("LoginButton")->getComponent<engine::Button>();
    loginButton->interactable = false;
    app.typeInto("PasswordInputField", QString());
    app.user.key(Qt::Key_Return);
    app.step(5);
    EXPECT_FALSE(app.server.waitForRequests(1, std::chrono::milliseconds(500)))
        << "a login sent past a button that takes no clicks";
    app.step(5);
    EXPECT_EQ(app.sceneName(), "Login");
    loginButton->interactable = true;
    app.user.key(Qt::Key_Return);
    ASSERT_TRUE(app.stepUntil([&] { return app.sceneName() == "Bluetooth"; }));
    ASSERT_TRUE(app.server.waitForRequests(1, std::chrono::seconds(1)));
    EXPECT_NE(app.server.requests()[0].body.find("member_email=op%40centre.cn"), std::string::npos);
    app.step(3);
    EXPECT_TRUE(app.shownOnScreen("ScanButton"));
    QImage bluetooth = app.screenshot();
    expectLooksLikeAScene(bluetooth, "Bluetooth");
    expectSimulationBadge(app, bluetooth, "Bluetooth");
    keepScreenshot(bluetooth, "bluetooth");

    // Scan, pick the headband's row, connect, go on.
    app.click("ScanButton");
    engine::Object* row = nullptr;
    ASSERT_TRUE(app.stepUntil([&] {
        engine::Object* panel = app.engine().find("PanelContents");
        for (std::size_t i = 0; panel && i < panel->childCount(); ++i) {
            engine::Object* c = panel->child(i);
            if (c->activeInHierarchy() && app.presenter().widgetFor(c) &&
                app.presenter().widgetFor(c)->isVisible())
                row = c;
        }
        return row != nullptr;
    }));
    QImage scanned = app.screenshot();
    keepScreenshot(scanned, "bluetooth-scan");
    app.click(app.presenter().widgetFor(row));
    ASSERT_TRUE(app.stepUntil([&] { return app.shownOnScreen("ConnectDeviceButton"); }));
    app.click("ConnectDeviceButton");
    ASSERT_TRUE(app.stepUntil([&] { return app.shownOnScreen("ConnectButton"); }, 1000));
    app.step(400);  // the subscription follows the connection after a few seconds
    app.click("ConnectButton");
    ASSERT_TRUE(app.stepUntil([&] { return app.sceneName() == "KZC"; }, 500)) << app.sceneName();
    app.step(3);
    for (const char* control : {"MeasureStartButton", "FileOpenButton", "RecordInquireButton", "ExitButton"})
        EXPECT_TRUE(app.shownOnScreen(control)) << control;
    // The spectrum views belong to the hidden spectrum box: nothing of them on the first page.
    for (auto* v : app.presenter().spectrumViews())
        EXPECT_FALSE(v->isVisible()) << v->objectName().toStdString();
    // A dialog is drawn over every card and panel of the page, the recent records included.
    app.engine().find("KZCManager")->getComponent<shell::KZCManager>()->ShowErrorMsg("头带已断开连接");
    app.step(2);
    ObjectWidget* dialog = app.widget("ErrorMsgDialog");
    ASSERT_TRUE(dialog && dialog->isVisible());
    EXPECT_GT(topmostShare(*app.window, *dialog), 0.999);
    app.engine().find("KZCManager")->getComponent<shell::KZCManager>()->HideErrorMsg();
    app.step(2);
    QImage main = app.screenshot();
    expectLooksLikeAScene(main, "KZC");
    expectSimulationBadge(app, main, "KZC");
    keepScreenshot(main, "main");

    // Under the dialog nothing takes a click, but 退出 stays drawn above it and quits at once.
    app.engine().find("KZCManager")->getComponent<shell::KZCManager>()->ShowErrorMsg("头带已断开连接");
    app.step(2);
    app.click("MeasureStartButton");
    app.step(2);
    EXPECT_FALSE(app.engine().find("MeasureWindow")->activeInHierarchy()) << "a click went under the dialog";
    EXPECT_GT(topmostShare(*app.window, *app.widget("ExitButton")), 0.999);
    app.click("ExitButton");
    EXPECT_TRUE(app.engine().application().quitRequested());
}

std::vector<double> rollingSpectra(int seconds) {
    std::vector<double> v;
    for (int s = 0; s < seconds; ++s) {
        for (int bin = 0; bin < 31; ++bin)
            v.push_back(6 * std::exp(-std::pow((bin - 10) / 2.5, 2)) * (1 + 0.4 * std::sin(s * 0.3)) +
                        8.0 / (1 + bin));
    }
    return v;
}

TEST(Window, SpectrumViewsDrawTheSurfacesOverTheEmptyView) {
    AppInWindow app("window-surfaces");
    ASSERT_TRUE(app.engine().loadSceneNow("KZC"));
    app.step(3);
    auto* manager = app.engine().findComponent<shell::KZCManager>();
    ASSERT_NE(manager, nullptr);
    app.engine().find("MainWindow")->setActive(false);
    app.engine().find("MeasureWindow")->setActive(true);
    app.engine().find("InformationInputDialog2")->setActive(false);
    manager->View140SecondSetting();
    manager->ShowLeftCamera();
    manager->ShowRightCamera();
    manager->HideFFT3DBox();
    app.step(3);
    auto views = app.presenter().spectrumViews();
    ASSERT_EQ(views.size(), 2u);
    // Active cameras alone draw nothing: the spectrum box they sit over is still hidden.
    for (auto* v : views) EXPECT_FALSE(v->isVisible()) << v->objectName().toStdString();
    manager->ShowFFT3DBox();
    app.step(2);
    SpectrumView* left = nullptr;
    for (auto* v : views) {
        EXPECT_TRUE(v->isVisible()) << v->objectName().toStdString();
        if (v->objectName() == "LeftCameraView") left = v;
    }
    ASSERT_NE(left, nullptr);
    ASSERT_TRUE(left->isVisible());
    QImage empty = left->grabFramebuffer();

    for (const char* chart : {"Chart1", "Chart2"}) {
        auto* surface = app.engine().find(chart)->getComponent<display::SurfaceChart>();
        surface->UpdateChart(rollingSpectra(60), 0, 60, 60);
    }
    app.step(2);
    QImage drawn = left->grabFramebuffer();
    EXPECT_GT(left->drawnTriangles(), 1000u);
    EXPECT_GT(differingShare(empty, drawn), 0.05);
    EXPECT_GT(distinctColours(drawn), 100);  // lit, coloured surface
    QImage whole = app.screenshot();
    keepScreenshot(whole, "surface-views");
}

}  // namespace
}  // namespace kzc::desktop::test
