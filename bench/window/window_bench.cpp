// The window during a live measurement, in the display it runs on (Xvfb with Mesa's software GL
// when run by the tests): the app's CPU while the window paints on demand against the same window
// painting everything after every frame, in alternating stretches of one run, and how long a
// change on screen takes to be shown. The road to the measurement (login against a canned reply,
// the simulated headband, the subject form) runs on the virtual clock as fast as it goes; then the
// window's own timer runs the frames, each advancing the engine by its interval, so the surfaces
// change once a second as in the real app.
//
// Counters: cpu_on_demand and cpu_every_frame (share of one core), ratio (goal <= 0.25),
// worst_shown_ms (from the frame that made a change to the end of the window's first update
// that painted it; goal <= 100), paints_per_s, changes (how many were followed).
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "../support/smoke.h"
#include "app/app_config.h"
#include "app/app_host.h"
#include "desktop/app_window.h"
#include "desktop/scene_presenter.h"
#include "desktop/status_strip.h"
#include "desktop/surface_view.h"
#include "display/surface_chart.h"
#include "headless/operator.h"
#include "headless/roads.h"
#include "measurement/ble_data_manager.h"
#include "platform/engine/clock.h"
#include "platform/json/json.h"
#include "platform/native/native_library.h"
#include "support/loopback_server.h"

namespace {

using namespace kzc;
using Clock = std::chrono::steady_clock;

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

constexpr const char* kLoginReply =
    R"({"code":200,"msg":"ok","api_token":"tok-window-bench","center_type":"A","center_code":"C-01",)"
    R"("center_name":"示范中心","member_name":"王老师","cont_count":12,"less_count":3})";

json::Json demoSubject() {
    std::ifstream in(std::string(KZC_SOURCE_DIR) + "/assets/operator/demo_subject.json");
    std::stringstream s;
    s << in.rdbuf();
    auto parsed = json::parse(s.str());
    return parsed ? *parsed : json::Json::object();
}

// Follows what the window shows: a change noted after a frame counts as shown at the end of the
// window's first update in which every widget that shows it was painted.
class ShownWatch : public QObject {
  public:
    struct Change {
        Clock::time_point at;
        std::vector<const QObject*> shownBy;
    };

    void watch(QObject* widget) {
        if (!widget || watched_.count(widget)) return;
        widget->installEventFilter(this);
        watched_[widget] = Clock::time_point{};
    }
    void changed(std::vector<const QObject*> shownBy) {
        if (!shownBy.empty()) pending_.push_back({Clock::now(), std::move(shownBy)});
        ++changes;
    }
    // The end of one update of the window: the changes whose widgets were all painted since.
    void updated() {
        const auto now = Clock::now();
        std::erase_if(pending_, [&](const Change& c) {
            for (const QObject* w : c.shownBy) {
                auto it = watched_.find(w);
                if (it == watched_.end() || it->second < c.at) return false;
            }
            worstMs = std::max(worstMs, std::chrono::duration<double, std::milli>(now - c.at).count());
            return true;
        });
    }
    // Changes still not shown count with the time they have waited.
    void close() {
        const auto now = Clock::now();
        for (const Change& c : pending_)
            worstMs = std::max(worstMs, std::chrono::duration<double, std::milli>(now - c.at).count());
        pending_.clear();
    }
    void reset() {
        pending_.clear();
        worstMs = 0;
        changes = 0;
        paints = 0;
    }

    double worstMs = 0;
    int changes = 0;
    int paints = 0;

  protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            watched_[o] = Clock::now();
            ++paints;
        }
        return false;
    }

  private:
    std::map<const QObject*, Clock::time_point> watched_;
    std::vector<Change> pending_;
};

// Notes the end of every update request the window's surface handles (painting and flushing).
class WatchingApplication : public QApplication {
  public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        // The window's widget or its surface, depending on how the platform schedules updates.
        const bool update = event->type() == QEvent::UpdateRequest && window &&
                            (receiver == window || receiver == window->windowHandle());
        const bool handled = QApplication::notify(receiver, event);
        if (update && shown) shown->updated();
        return handled;
    }
    QWidget* window = nullptr;
    ShownWatch* shown = nullptr;
};

WatchingApplication* g_app = nullptr;

// The app in its window, on the main page's measurement with the surfaces drawing.
struct LiveMeasurement {
    test_support::LoopbackServer login{test_support::Behaviour::Reply,
                                       test_support::CannedReply{200, {}, kLoginReply}};
    std::unique_ptr<app::AppHost> host;
    std::unique_ptr<desktop::AppWindow> window;
    measurement::BLEDataManager* data = nullptr;
    std::string error;
    std::filesystem::path folder;
    ~LiveMeasurement() {
        window.reset();
        host.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    LiveMeasurement() {
        native::NativeLibraries::setSearchFolder(std::string(KZC_BINARY_DIR) + "/bin");
        // A folder of this run's own: runs of other builds may be going on beside it.
        folder = std::filesystem::temp_directory_path() / ("kzc-window-bench-" + std::to_string(getpid()));
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        auto noEnv = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
        auto config = app::loadAppConfig(
            {"--service-url", login.url("/"), "--data-dir", folder.string(), "--headset", "sim"}, noEnv,
            {""});
        if (!config.ok()) {
            error = config.error();
            return;
        }
        app::HostOptions options;
        options.config = config.value();
        options.seed = 5;
        auto made = app::AppHost::create(std::move(options));
        if (!made.ok()) {
            error = made.error();
            return;
        }
        host = std::move(made.value());
        window = std::make_unique<desktop::AppWindow>(host->engine());
        window->setRunning(false);
        window->resize(1600, 900);
        window->show();
        if (!host->start()) {
            error = "the first scene did not load";
            return;
        }
        // The road on the virtual clock, the window following every few frames.
        headless::Operator op(host->engine());
        int frames = 0;
        op.setFrameWatcher([&] {
            if (++frames % 8 != 0) return;
            window->presenter().sync();
            QApplication::processEvents();
        });
        headless::Roads roads(op);
        headless::RoadOptions road;
        road.email = "operator@example.cn";
        road.password = "secret-1";
        auto fail = [&](const Status& st) {
            error = st.error();
            return false;
        };
        (void)([&] {
            if (Status st = roads.login(road); !st) return fail(st);
            if (Status st = roads.connectHeadband(); !st) return fail(st);
            if (Status st = op.click("MeasureStartButton"); !st) return fail(st);
            if (Status st = op.waitActive("InformationInputDialog2", 5); !st) return fail(st);
            if (Status st = roads.fillSubject(demoSubject()); !st) return fail(st);
            if (Status st = op.click("CompleteButton"); !st) return fail(st);
            data = host->engine().findComponent<measurement::BLEDataManager>();
            if (!data) {
                error = "no measurement controller";
                return false;
            }
            if (Status st = op.waitFor([&] { return data->count >= 3; }, 120, "the first drawn seconds"); !st)
                return fail(st);
            return true;
        }());
    }
};

// Runs the window's own frame loop for `seconds` of wall time.
void runWindow(desktop::AppWindow& window, double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    window.setRunning(true);
    loop.exec();
    window.setRunning(false);
}

void BM_WindowDuringLiveMeasurement(benchmark::State& state) {
    LiveMeasurement m;
    if (!m.error.empty()) {
        state.SkipWithError(("the measurement did not start: " + m.error).c_str());
        for (auto _ : state) {
        }
        return;
    }
    desktop::AppWindow& window = *m.window;
    engine::Engine& engine = m.host->engine();
    // Frames of the timer's interval: engine time follows the wall clock while the loop keeps up.
    if (auto* clock = dynamic_cast<engine::VirtualClock*>(&engine.clock())) clock->setStep(0.016);

    ShownWatch shown;
    g_app->shown = &shown;
    g_app->window = &window;
    std::vector<const QObject*> views;
    for (desktop::SpectrumView* v : window.presenter().spectrumViews()) {
        if (!v->isVisible()) continue;
        shown.watch(v);
        views.push_back(v);
    }
    shown.watch(&window.statusStrip());
    std::vector<const display::SurfaceChart*> charts;
    for (const char* name : {"Chart1", "Chart2"}) {
        engine::Object* o = engine.find(name);
        if (auto* c = o ? o->getComponent<display::SurfaceChart>() : nullptr) charts.push_back(c);
    }
    unsigned meshVersions = 0;
    QString strip;
    auto meshKey = [&] {
        unsigned key = 0;
        for (const auto* c : charts) key = key * 31 + (c->mesh ? c->mesh->version : 0);
        return key;
    };
    window.afterFrame = [&] {
        if (const unsigned key = meshKey(); key != meshVersions) {
            meshVersions = key;
            shown.changed(views);
        }
        if (const QString text = window.statusStrip().text(); text != strip) {
            strip = text;
            shown.changed({&window.statusStrip()});
        }
    };

    const double stretch = bench::smokeRun() ? 0.3 : 2.5;
    const int rounds = bench::repetitions(3);
    double cpuOnDemand = 0, cpuEveryFrame = 0, wallOnDemand = 0, wallEveryFrame = 0, worst = 0;
    int paintsOnDemand = 0, changes = 0;
    const int countBefore = m.data->count;
    const double timeBefore = engine.time();
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            for (bool everyFrame : {true, false}) {
                window.setPaintEveryFrame(everyFrame);
                shown.reset();
                meshVersions = meshKey();
                strip = window.statusStrip().text();
                const double cpu0 = processCpuSeconds();
                const auto wall0 = Clock::now();
                runWindow(window, stretch);
                const double cpu = processCpuSeconds() - cpu0;
                const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
                shown.close();
                if (everyFrame) {
                    cpuEveryFrame += cpu;
                    wallEveryFrame += wall;
                } else {
                    cpuOnDemand += cpu;
                    wallOnDemand += wall;
                    worst = std::max(worst, shown.worstMs);
                    paintsOnDemand += shown.paints;
                    changes += shown.changes;
                }
            }
        }
    }
    window.afterFrame = nullptr;
    g_app->shown = nullptr;
    g_app->window = nullptr;
    // The short run may end before the next second of the measurement: its frames must have run.
    if (engine.time() <= timeBefore || (!bench::smokeRun() && m.data->count <= countBefore)) {
        state.SkipWithError("the measurement did not go on while the window ran");
        return;
    }
    state.counters["cpu_on_demand"] = cpuOnDemand / wallOnDemand;
    state.counters["cpu_every_frame"] = cpuEveryFrame / wallEveryFrame;
    state.counters["ratio"] = (cpuOnDemand / wallOnDemand) / (cpuEveryFrame / wallEveryFrame);
    state.counters["worst_shown_ms"] = worst;
    state.counters["paints_per_s"] = paintsOnDemand / wallOnDemand;
    state.counters["changes"] = changes;
    state.counters["seconds_measured"] = m.data->count - countBefore;
}
BENCHMARK(BM_WindowDuringLiveMeasurement)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    WatchingApplication app(argc, argv);
    g_app = &app;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
