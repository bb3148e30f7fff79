// The window rests between changes: frames that change nothing on screen paint nothing, and a
// change paints what shows it at the next update, with the simulation badge still on top.
#include <QApplication>
#include <map>
#include <string>

#include "desktop/simulation_badge.h"
#include "desktop/surface_view.h"
#include "display/surface_chart.h"
#include "shell/kzc_manager.h"
#include "window_fixture.h"

namespace kzc::desktop::test {
namespace {

// Counts the paints of every widget of one window, by object name.
class PaintCount : public QObject {
  public:
    explicit PaintCount(QWidget& window) : window_(window) {
        QApplication::instance()->installEventFilter(this);
    }
    ~PaintCount() override { QApplication::instance()->removeEventFilter(this); }
    std::map<std::string, int> painted;
    int of(const QWidget* w) const {
        auto it = painted.find(w->objectName().toStdString());
        return it == painted.end() ? 0 : it->second;
    }

  protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && o->isWidgetType() && static_cast<QWidget*>(o)->window() == &window_)
            ++painted[o->objectName().toStdString()];
        return false;
    }

  private:
    QWidget& window_;
};

std::string names(const std::map<std::string, int>& painted) {
    std::string out;
    for (const auto& [name, times] : painted) out += name + " ×" + std::to_string(times) + " ";
    return out;
}

TEST(WindowRest, FramesThatChangeNothingPaintNothingAndAChangePaintsItsViewsAtOnce) {
    AppInWindow app("window-rest");
    ASSERT_TRUE(app.engine().loadSceneNow("KZC"));
    app.step(3);
    auto* manager = app.engine().findComponent<shell::KZCManager>();
    ASSERT_NE(manager, nullptr);
    app.engine().find("MainWindow")->setActive(false);
    app.engine().find("MeasureWindow")->setActive(true);
    app.engine().find("InformationInputDialog2")->setActive(false);
    manager->ShowLeftCamera();
    manager->ShowRightCamera();
    manager->ShowFFT3DBox();
    for (const char* chart : {"Chart1", "Chart2"}) {
        auto* surface = app.engine().find(chart)->getComponent<display::SurfaceChart>();
        surface->UpdateChart(std::vector<double>(31 * 20, 12.0), 0, 20, 20);
    }
    app.step(5);
    auto views = app.presenter().spectrumViews();
    ASSERT_EQ(views.size(), 2u);
    for (auto* v : views) ASSERT_TRUE(v->isVisible()) << v->objectName().toStdString();
    ASSERT_TRUE(app.window->simulationBadge().isVisible());

    // Both views sit in the spectrum box, over its own widgets: nothing repaints while nothing
    // changes.
    {
        PaintCount count(*app.window);
        app.step(30);
        EXPECT_TRUE(count.painted.empty()) << names(count.painted);
    }

    // A new second of surface: both views paint in the next update, the badge does not.
    {
        PaintCount count(*app.window);
        auto* surface = app.engine().find("Chart1")->getComponent<display::SurfaceChart>();
        surface->UpdateChart(std::vector<double>(31 * 21, 20.0), 0, 21, 21);
        app.step(1);
        for (auto* v : views)
            EXPECT_EQ(count.of(v), 1) << v->objectName().toStdString() << ": " << names(count.painted);
        EXPECT_EQ(count.of(&app.window->simulationBadge()), 0) << names(count.painted);
    }
    // The badge stays drawn above the page.
    QImage page = app.screenshot();
    const QRect badge = app.window->simulationBadge().geometry();
    EXPECT_EQ(QColor(page.pixel(badge.left() + badge.height() / 2, badge.center().y())),
              QColor(0xc6, 0x28, 0x28));
}

}  // namespace
}  // namespace kzc::desktop::test
