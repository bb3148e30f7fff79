// The live signal strip as the operator sees it: hidden until the headband streams, then each
// channel's light drawn in its own colour, the one the quality of that channel's last seconds
// calls for. The simulated headband has channel B's electrode off throughout and muscle activity
// on channel A for a few seconds, so A goes from green through amber to red and back.
#include <QApplication>
#include <QColor>
#include <QImage>
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "desktop/app_window.h"
#include "desktop/status_strip.h"
#include "headless/operator.h"
#include "headless/roads.h"
#include "headset/signal_status_board.h"
#include "quality/live_signal.h"
#include "window_fixture.h"

namespace kzc::desktop::test {
namespace {

using quality::Light;

// The light a person would name from a dot's colour: red, amber or green by hue; None for none of them.
Light namedByColour(int hue) {
    if (hue < 15 || hue > 345) return Light::Red;
    if (hue >= 25 && hue <= 55) return Light::Amber;
    if (hue >= 90 && hue <= 160) return Light::Green;
    return Light::None;
}

// The strongly coloured pixels of the strip, left to right, split into the two dots at the widest gap
// between them; the light each dot shows.
std::vector<Light> drawnLights(const QImage& strip) {
    std::map<int, std::vector<int>> huesByColumn;
    for (int y = 0; y < strip.height(); ++y)
        for (int x = 0; x < strip.width(); ++x) {
            const QColor c = QColor::fromRgb(strip.pixel(x, y)).toHsv();
            if (c.hsvSaturation() > 120 && c.value() > 120) huesByColumn[x].push_back(c.hsvHue());
        }
    if (huesByColumn.empty()) return {};
    int splitAt = huesByColumn.begin()->first, widest = 0, previous = splitAt;
    for (const auto& [x, hues] : huesByColumn) {
        if (x - previous > widest) {
            widest = x - previous;
            splitAt = x;
        }
        previous = x;
    }
    std::vector<Light> lights;
    for (const bool left : {true, false}) {
        std::vector<int> hues;
        for (const auto& [x, column] : huesByColumn)
            if ((x < splitAt) == left) hues.insert(hues.end(), column.begin(), column.end());
        if (hues.empty()) return {};
        std::nth_element(hues.begin(), hues.begin() + static_cast<long>(hues.size() / 2), hues.end());
        lights.push_back(namedByColour(hues[hues.size() / 2]));
    }
    return lights;
}

const char* nameOf(Light light) {
    return quality::lightName(light);
}

TEST(WindowStatusLights, EachChannelsLightIsDrawnInTheColourItsSignalCallsFor) {
    AppInWindow app(
        "window-lights",
        {"--headset", "sim,off=0-100000:2,muscle=20-22:1,muscle=40-42:1,muscle=60-62:1,muscle=80-82:1"});
    app.click("LoginButton");
    ASSERT_TRUE(app.stepUntil([&] { return app.sceneName() == "Bluetooth"; }));
    app.step(30);
    EXPECT_FALSE(app.window->statusStrip().isVisible()) << "no headband yet";

    // Scan, pick the headband's row, connect.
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
    app.click(app.presenter().widgetFor(row));
    ASSERT_TRUE(app.stepUntil([&] { return app.shownOnScreen("ConnectDeviceButton"); }));
    app.click("ConnectDeviceButton");
    ASSERT_TRUE(app.stepUntil([&] { return app.shownOnScreen("ConnectButton"); }, 1000));
    app.step(400);  // the subscription follows the connection after a few seconds
    app.click("ConnectButton");
    ASSERT_TRUE(app.stepUntil([&] { return app.sceneName() == "KZC"; }, 500)) << app.sceneName();
    app.step(3);
    app.click("MeasureStartButton");
    headless::Operator op(app.engine());
    ASSERT_TRUE(op.waitActive("InformationInputDialog2", 5));
    ASSERT_TRUE(headless::Roads(op).fillSubject(demoSubject()));
    ASSERT_TRUE(op.click("CompleteButton"));
    auto* board = app.engine().findComponent<headset::SignalStatusBoard>();
    ASSERT_NE(board, nullptr);
    ASSERT_TRUE(
        app.stepUntil([&] { return board->connected && app.window->statusStrip().isVisible(); }, 1500))
        << "the strip while the headband streams: " << board->summary();
    // Every change of the lights, as drawn: channel A's light and B's, left to right.
    std::set<std::string> seen;
    std::array<Light, 2> checked{Light::None, Light::None};
    for (int frame = 0; frame < 8000 && !(seen.count("A amber") && seen.count("A green after")); ++frame) {
        app.step();
        const std::array<Light, 2> lights = board->lights;
        if (lights == checked || lights[0] == Light::None) continue;
        checked = lights;
        const QImage strip = app.window->grab(app.window->statusStrip().geometry())
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        const std::vector<Light> drawn = drawnLights(strip);
        ASSERT_EQ(drawn.size(), 2u) << "two lights in the strip";
        EXPECT_EQ(nameOf(drawn[0]), std::string(nameOf(lights[0]))) << "channel A at frame " << frame;
        EXPECT_EQ(nameOf(drawn[1]), std::string(nameOf(lights[1]))) << "channel B at frame " << frame;
        const bool amberSeen = seen.count("A amber") > 0;
        seen.insert(std::string("A ") + nameOf(lights[0]) +
                    (amberSeen && lights[0] == Light::Green ? " after" : ""));
        seen.insert(std::string("B ") + nameOf(lights[1]));
        if (lights[0] == Light::Amber) keepScreenshot(app.screenshot(), "status-lights");
    }
    EXPECT_TRUE(seen.count("A amber")) << "the muscle activity on A";
    EXPECT_TRUE(seen.count("A green after")) << "A clean again";
    EXPECT_TRUE(seen.count("B red")) << "the electrode of B is off";
    EXPECT_FALSE(seen.count("B green")) << "the electrode of B is off";
}

}  // namespace
}  // namespace kzc::desktop::test
