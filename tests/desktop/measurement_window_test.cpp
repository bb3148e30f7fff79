// A whole measurement in the window: login against the stand-in service, the simulated headband,
// the subject form, the live surfaces, the analysis panel and the end view, on the virtual clock
// (minutes of measurement in seconds), with screenshots along the way.
#include <QApplication>
#include <QImage>
#include <fstream>

#include "desktop/app_window.h"
#include "desktop/scene_presenter.h"
#include "desktop/status_strip.h"
#include "desktop/surface_view.h"
#include "headless/operator.h"
#include "headless/roads.h"
#include "measurement/ble_data_manager.h"
#include "service_child.h"
#include "window_fixture.h"

namespace kzc::desktop::test {
namespace {

SpectrumView* viewNamed(ScenePresenter& presenter, const char* name) {
    for (auto* v : presenter.spectrumViews()) {
        if (v->objectName() == name) return v;
    }
    return nullptr;
}

// Pixels inside the view's label boxes that are dark in the window's picture but light in the
// GL picture under them: the text the labels added.
int labelInkPixels(const SpectrumView& view, QWidget& window, const QImage& page, const QImage& gl) {
    auto luma = [](QRgb c) { return (qRed(c) * 54 + qGreen(c) * 183 + qBlue(c) * 19) / 256; };
    int ink = 0;
    for (const QRectF& box : view.paintedLabelBoxes()) {
        QRect r = box.toAlignedRect().intersected(QRect(QPoint(0, 0), gl.size()));
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                QPoint onPage = view.mapTo(&window, QPoint(x, y));
                if (!page.rect().contains(onPage)) continue;
                ink += luma(page.pixel(onPage)) < 110 && luma(gl.pixel(x, y)) > 170;
            }
        }
    }
    return ink;
}

// The pixels that the spectrum box's label groups (通道 1/2 · 频率 · 幅值, 时间 (秒)) add to the
// window's picture; they stay shown in the engine until the reset.
long labelGroupPixels(AppWindow& window, engine::Engine& engine) {
    window.presenter().sync();
    std::vector<QWidget*> groups;
    for (const char* name : {"LabelManager", "TimeLabelManager"}) {
        engine::Object* o = engine.find(name);
        EXPECT_TRUE(o && o->activeSelf()) << name << " is kept shown until the reset";
        if (QWidget* w = o ? window.presenter().widgetFor(o) : nullptr) groups.push_back(w);
    }
    return pixelsAddedBy(window, groups);
}

TEST(WindowMeasurement, AMeasurementDrawsSurfacesAndEndsOnTheEndView) {
    std::string data = kzc::testing::freshFolder("window-measure");
    ServiceChild service(KZC_SERVICE_BIN, std::filesystem::path(data) / "service");
    ASSERT_FALSE(service.url().empty()) << service.error();

    qtApp();
    auto noEnv = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    auto config = app::loadAppConfig(
        {"--service-url", service.url(), "--data-dir", data + "/app", "--headset", "sim"}, noEnv, {""});
    ASSERT_TRUE(config.ok()) << config.error();
    app::HostOptions options;
    options.config = config.value();
    options.seed = 11;
    auto made = app::AppHost::create(std::move(options));
    ASSERT_TRUE(made.ok()) << made.error();
    auto host = std::move(made.value());
    auto window = std::make_unique<AppWindow>(host->engine());
    window->setRunning(false);
    window->resize(1600, 900);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(host->start());

    // The operator runs the frames; the window follows every few of them, as its timer would.
    headless::Operator op(host->engine());
    int frames = 0;
    op.setFrameWatcher([&] {
        if (++frames % 8 != 0) return;
        window->presenter().sync();
        window->statusStrip().sync();
        QApplication::processEvents();
    });
    auto shot = [&] {
        window->presenter().sync();
        window->statusStrip().sync();
        QApplication::processEvents();
        return window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    headless::Roads roads(op);
    headless::RoadOptions road;
    road.email = kServiceEmail;
    road.password = kServicePassword;
    ASSERT_TRUE(roads.login(road));
    ASSERT_TRUE(roads.connectHeadband());

    ASSERT_TRUE(op.click("MeasureStartButton"));
    ASSERT_TRUE(op.waitActive("InformationInputDialog2", 5));
    ASSERT_TRUE(op.wait(0.5));
    keepScreenshot(shot(), "subject-form");
    ASSERT_TRUE(roads.fillSubject(demoSubject()));
    ASSERT_TRUE(op.click("CompleteButton"));

    // The first seconds: the spectrum box is up, its views still empty.
    SpectrumView* left = nullptr;
    ASSERT_TRUE(op.waitFor(
        [&] {
            left = viewNamed(window->presenter(), "LeftCameraView");
            return left && left->isVisible();
        },
        30, "the spectrum views"));
    shot();
    QImage empty = left->grabFramebuffer();

    auto* data1 = host->engine().findComponent<measurement::BLEDataManager>();
    ASSERT_NE(data1, nullptr);
    ASSERT_TRUE(op.waitFor([&] { return data1->count >= 90; }, 300, "90 seconds of measurement"));
    QImage page = shot();
    QImage drawn = left->grabFramebuffer();
    EXPECT_GT(left->drawnTriangles(), 1000u);
    EXPECT_GT(left->drawnSegments(), 10u);  // the grid over the surfaces
    EXPECT_GT(differingShare(empty, drawn), 0.05);
    EXPECT_GT(distinctColours(drawn), 100);
    // One label every 10 seconds along the time axis, drawn over the GL picture.
    EXPECT_GE(left->paintedLabels(), 5u);
    EXPECT_GT(labelInkPixels(*left, *window, page, drawn), 40);
    SpectrumView* right = viewNamed(window->presenter(), "RightCameraView");
    ASSERT_NE(right, nullptr);
    EXPECT_GE(right->paintedLabels(), 5u);
    EXPECT_GT(labelInkPixels(*right, *window, page, right->grabFramebuffer()), 40);
    // Our live signal strip under the title bar: the stream's rate, losses and both channels' levels.
    const QString strip = window->statusStrip().text();
    EXPECT_TRUE(strip.contains(QStringLiteral("25 包/秒"))) << strip.toStdString();
    EXPECT_TRUE(strip.contains(QStringLiteral("丢包 0"))) << strip.toStdString();
    EXPECT_TRUE(strip.contains(QStringLiteral("A ")) && strip.contains(QStringLiteral("B ")))
        << strip.toStdString();
    EXPECT_GT(distinctColours(page.copy(window->statusStrip().geometry())), 8) << "the strip is drawn";
    keepScreenshot(page, "measurement");
    // The labels are drawn over the spectrum box...
    EXPECT_GT(labelGroupPixels(*window, host->engine()), 500);

    // Closing the window while the measurement runs asks first; "no" keeps it open.
    int asked = 0;
    window->confirmClose = [&] {
        ++asked;
        return false;
    };
    EXPECT_FALSE(window->close());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(window->isVisible());

    // ...and nowhere while the picture, the analysis panel or the end view shows.
    ASSERT_TRUE(op.waitActive("BoxPainting", 300));
    ASSERT_TRUE(op.wait(1));
    EXPECT_EQ(labelGroupPixels(*window, host->engine()), 0) << "labels over the picture's page";
    ASSERT_TRUE(op.waitActive("AnalysisRequestDialog", 900));
    EXPECT_EQ(labelGroupPixels(*window, host->engine()), 0) << "labels over the analysis panel";
    // While the upload waits for the service's answer, closing asks as well.
    service.pause();
    EXPECT_FALSE(window->close());
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(window->isVisible());
    service.resume();
    ASSERT_TRUE(op.wait(1));
    keepScreenshot(shot(), "analysis");
    ASSERT_TRUE(op.waitActive("EndView", 900));
    ASSERT_TRUE(op.wait(0.5));
    QImage end = shot();
    EXPECT_TRUE(window->presenter().widgetFor(op.control("EndViewOkButton"))->isVisible());
    keepScreenshot(end, "end-view");
    EXPECT_EQ(labelGroupPixels(*window, host->engine()), 0) << "labels over the end view";
    // At the end view nothing runs any more: the window closes without a question.
    EXPECT_TRUE(window->close());
    EXPECT_EQ(asked, 2);
    window.reset();
    host.reset();
}

}  // namespace
}  // namespace kzc::desktop::test
