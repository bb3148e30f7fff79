// The whole app in a window on a virtual clock: AppHost with a loopback login service, the
// presenter's window with its timer stopped, and a person's clicks and typing delivered to the
// window at the places the presenter drew the controls (real_user.h).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "../engine/engine_fixture.h"
#include "app/app_host.h"
#include "desktop/app_window.h"
#include "desktop/first_start_dialog.h"
#include "desktop/object_widget.h"
#include "desktop/scene_presenter.h"
#include "headset/ble_port.h"
#include "platform/picker/scripted_file_picker.h"
#include "real_user.h"
#include "support/loopback_server.h"

namespace kzc::desktop::test {

// The demo operator's subject form, as the road scripts fill it.
inline json::Json demoSubject() {
    std::ifstream in(std::string(KZC_SOURCE_DIR) + "/assets/operator/demo_subject.json");
    std::stringstream s;
    s << in.rdbuf();
    auto parsed = json::parse(s.str());
    return parsed ? *parsed : json::Json::object();
}

// The app against `serviceUrl`, keeping its data in `dataDir`, with no environment settings and
// `more` command-line arguments.
inline std::unique_ptr<app::AppHost> makeHost(const std::string& serviceUrl, const std::string& dataDir,
                                              std::uint64_t seed, const std::vector<std::string>& more = {}) {
    auto noEnv = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    // The simulated headband unless `more` names another (a later option wins).
    std::vector<std::string> arguments{"--service-url", serviceUrl,  "--data-dir",
                                       dataDir,         "--headset", "sim"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    auto config = app::loadAppConfig(arguments, noEnv, {""});
    EXPECT_TRUE(config.ok()) << (config.ok() ? "" : config.error());
    app::HostOptions options;
    options.config = config.value();
    options.seed = seed;
    auto made = app::AppHost::create(std::move(options));
    EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error());
    return std::move(made.value());
}

// The first-start dialog's rules as the app gives them.
inline AddressRules rulesFor(const std::string& configFile) {
    return {app::normalServiceUrl,
            [configFile](const std::string& url) { return app::saveServiceUrl(configFile, url); }};
}

inline QApplication& qtApp() {
    static int argc = 1;
    static char name[] = "kzc_desktop_test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: at exit, Qt's post routines of a file dialog run after parts of Qt Gui are
    // gone and crash, after every test has passed.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

inline constexpr const char* kLoginReply =
    R"({"code":200,"msg":"ok","api_token":"tok-window-1","center_type":"A","center_code":"C-01",)"
    R"("center_name":"示范中心","member_name":"王老师","cont_count":12,"less_count":3})";

class AppInWindow {
  public:
    explicit AppInWindow(const std::string& tag, const std::vector<std::string>& arguments = {})
        : server(test_support::Behaviour::Reply, test_support::CannedReply{200, {}, kLoginReply}) {
        qtApp();
        std::string data = kzc::testing::freshFolder(tag);
        host = makeHost(server.url("/"), data, 7, arguments);
        window = std::make_unique<AppWindow>(host->engine());
        window->setRunning(false);
        window->resize(1600, 900);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();  // the keyboard goes to the active window
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        EXPECT_TRUE(host->start());
        step(2);
    }
    ~AppInWindow() {
        window.reset();
        host.reset();
    }

    engine::Engine& engine() const { return host->engine(); }
    ScenePresenter& presenter() const { return window->presenter(); }
    std::string sceneName() const { return engine().activeScene() ? engine().activeScene()->name() : ""; }

    void step(int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            window->step();
            QApplication::processEvents();
        }
    }
    // Frames (and a little real time, for the service's threads) until `done` holds.
    bool stepUntil(const std::function<bool()>& done, int maxFrames = 3000) {
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) return true;
            step();
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        return done();
    }

    ObjectWidget* widget(const std::string& name) const {
        engine::Object* o = engine().find(name);
        return o ? presenter().widgetFor(o) : nullptr;
    }
    bool shownOnScreen(const std::string& name) const {
        ObjectWidget* w = widget(name);
        return w && w->isVisible() && w->width() > 0 && w->height() > 0;
    }
    // A person's click on the window where the widget is drawn.
    void click(QWidget* w) {
        ASSERT_NE(w, nullptr);
        user.clickOn(*w);
    }
    void click(const std::string& name) {
        ASSERT_TRUE(shownOnScreen(name)) << name;
        click(widget(name));
    }
    // A click into the field, then the keys.
    void typeInto(const std::string& name, const QString& text) {
        ObjectWidget* w = widget(name);
        ASSERT_NE(w, nullptr) << name;
        user.clickOn(*w);
        ASSERT_TRUE(w->editor() && w->editor()->hasFocus()) << name << " did not take the focus";
        user.type(text);
    }
    QImage screenshot() {
        step();
        return window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    test_support::LoopbackServer server;
    std::unique_ptr<app::AppHost> host;
    std::unique_ptr<AppWindow> window;
    RealUser user{[this] { return static_cast<QWidget*>(window.get()); }, [this] { step(); }};
};

// Distinct colours in a picture, counted on a coarse grid: a blank window has one or two.
inline int distinctColours(const QImage& image) {
    std::set<QRgb> seen;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) seen.insert(image.pixel(x, y));
    }
    return static_cast<int>(seen.size());
}

// The share of pixels that differ between two pictures of the same size.
inline double differingShare(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull()) return 1;
    long diff = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) diff += a.pixel(x, y) != b.pixel(x, y);
    }
    return static_cast<double>(diff) / (static_cast<double>(a.width()) * a.height());
}

// The share of a shown widget's rectangle where the window's picture is the widget's own: 1 when
// nothing else is drawn over any part of it. The rounded corners, where the page shows through,
// are left out.
inline double topmostShare(QWidget& window, QWidget& widget) {
    QApplication::processEvents();
    const QImage whole = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage own = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int inset = std::max(4, std::min(own.width(), own.height()) / 6);
    const QRect inner = QRect(QPoint(0, 0), own.size()).adjusted(inset, inset, -inset, -inset);
    const QPoint at = widget.mapTo(&window, QPoint(0, 0));
    return 1.0 - differingShare(whole.copy(inner.translated(at)), own.copy(inner));
}

// The pixels of the window's picture that `widgets` add to it: the window grabbed as it is and
// with them taken out (0 when nothing of them is in sight).
inline long pixelsAddedBy(QWidget& window, const std::vector<QWidget*>& widgets) {
    QApplication::processEvents();
    const QImage with = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::vector<bool> wasShown;
    for (QWidget* w : widgets) {
        wasShown.push_back(w->isVisibleTo(w->parentWidget()));
        w->setVisible(false);
    }
    const QImage without = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (std::size_t i = 0; i < widgets.size(); ++i) widgets[i]->setVisible(wasShown[i]);
    long differing = 0;
    for (int y = 0; y < with.height(); ++y) {
        for (int x = 0; x < with.width(); ++x) differing += with.pixel(x, y) != without.pixel(x, y);
    }
    return differing;
}

// Keeps a screenshot for the documentation when KZC_SCREENSHOT_DIR names a folder.
inline void keepScreenshot(const QImage& image, const std::string& name) {
    const char* dir = std::getenv("KZC_SCREENSHOT_DIR");
    if (!dir || !*dir) return;
    std::filesystem::create_directories(dir);
    image.save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
}

}  // namespace kzc::desktop::test
