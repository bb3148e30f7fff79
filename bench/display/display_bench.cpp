// Redrawing the spectrum surfaces against a floor measured in the same iterations: the bare
// rebuild of the vertices, indices and colours into reused buffers (no mesh, collision shape or
// normals), plus the smooth normals of the drawn vertices, summed over the drawn triangles the
// plain way. "ratio" is the operation over that floor; bare_us and normals_us are its two parts.
// Targets: UpdateChart at most 1.3 times the floor with 60 and with 140 columns; one whole
// live-chart redraw of both surfaces with its grid and label rebuild at most 300 µs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "display/chart_drawing.h"
#include "display/grid_manager.h"
#include "display/register_components.h"
#include "display/surface_chart.h"
#include "display/time_grid.h"
#include "platform/engine/engine.h"

namespace {
using namespace kzc;

std::vector<double> spectra(int seconds) {
    std::vector<double> v(static_cast<std::size_t>(seconds) * 31);
    for (std::size_t k = 0; k < v.size(); ++k) v[k] = static_cast<double>((k * 7919) % 600) / 10.0;
    return v;
}

struct World {
    std::unique_ptr<engine::Engine> engine;
    display::SurfaceChart* ch1;
    display::SurfaceChart* ch2;
    display::GridManager* grid;
    display::TimeGrid* labels;

    World() {
        engine::EngineOptions o;
        o.dataFolder = (std::filesystem::temp_directory_path() / "kzc-display-bench").string();
        o.randomSeed = 1;
        engine = std::make_unique<engine::Engine>(std::move(o));
        display::registerDisplayComponents(engine->registry());
        engine::Object* world = engine->createObject("World");
        auto chart = [&](const char* name) {
            engine::Object* c = engine->createObject(name, world);
            c->addComponent<engine::MeshFilter>();
            c->addComponent<engine::MeshCollider>();
            return &c->addComponent<display::SurfaceChart>();
        };
        ch1 = chart("Chart1");
        ch2 = chart("Chart2");
        grid = &engine->createObject("GridManager", world)->addComponent<display::GridManager>();
        engine::Object* t = engine->createObject("TimeGrid", world);
        engine->createObject("LeftTimeGrid", t);
        engine->createObject("RightTimeGrid", t);
        labels = &t->addComponent<display::TimeGrid>();
        engine->frame();
        ch1->Init();
        ch2->Init();
    }
};

// The floor: the three loops of a redraw into buffers sized once.
struct BareRebuild {
    std::vector<engine::Vec3> vertices = std::vector<engine::Vec3>(31 * 141);
    std::vector<int> triangles;
    std::vector<engine::Color> colors = std::vector<engine::Color>(31 * 141);
    engine::Gradient gradient;
    BareRebuild() { triangles.reserve(140 * 30 * 6); }

    std::vector<engine::Vec3> normals = std::vector<engine::Vec3>(31 * 141);

    // Each drawn vertex: the normalised sum of the face normals of its triangles.
    void runNormals(const std::vector<double>& values) {
        const std::size_t drawn = values.size();
        std::fill(normals.begin(), normals.begin() + static_cast<std::ptrdiff_t>(drawn), engine::Vec3{});
        for (std::size_t t = 0; t + 2 < triangles.size(); t += 3) {
            const auto a = static_cast<std::size_t>(triangles[t]),
                       b = static_cast<std::size_t>(triangles[t + 1]),
                       c = static_cast<std::size_t>(triangles[t + 2]);
            const engine::Vec3 n = engine::cross(vertices[b] - vertices[a], vertices[c] - vertices[a]);
            normals[a] = normals[a] + n;
            normals[b] = normals[b] + n;
            normals[c] = normals[c] + n;
        }
        for (std::size_t k = 0; k < drawn; ++k) normals[k] = engine::normalized(normals[k]);
        benchmark::DoNotOptimize(normals.data());
        benchmark::ClobberMemory();
    }

    void run(const std::vector<double>& values) {
        const int cols = static_cast<int>(values.size() / 31);
        for (int i = 0; i < 31; ++i) {
            for (int x = 0; x < cols; ++x) {
                const double v = values[static_cast<std::size_t>((cols - 1 - x) * 31 + (30 - i))];
                vertices[static_cast<std::size_t>(i * cols + x)] = {
                    static_cast<float>(x), 0.2f * static_cast<float>(v), static_cast<float>(i)};
            }
        }
        triangles.clear();
        for (int i = 0; i < 30; ++i) {
            for (int x = 0; x < cols - 1; ++x) {
                const int v = i * cols + x;
                triangles.insert(triangles.end(), {v, v + cols, v + 1, v + 1, v + cols, v + cols + 1});
            }
        }
        for (std::size_t k = 0; k < static_cast<std::size_t>(cols) * 31; ++k) {
            colors[k] = gradient.evaluate(std::clamp(vertices[k].y / 10.f, 0.f, 1.f));
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(triangles.data());
        benchmark::DoNotOptimize(colors.data());
        benchmark::ClobberMemory();
    }
};

using Clock = std::chrono::steady_clock;
double microseconds(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// Each iteration times the operation and the floor one after the other, so both see the same
// machine load; the counters give both means and their ratio.
template <class Operation>
void againstFloor(benchmark::State& state, const std::vector<double>& floorValues, Operation&& operation) {
    BareRebuild bare;
    double opTotal = 0, bareTotal = 0, normalsTotal = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        operation();
        auto t1 = Clock::now();
        bare.run(floorValues);
        auto t2 = Clock::now();
        bare.runNormals(floorValues);
        auto t3 = Clock::now();
        opTotal += microseconds(t1 - t0);
        bareTotal += microseconds(t2 - t1);
        normalsTotal += microseconds(t3 - t2);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["op_us"] = opTotal / n;
    state.counters["bare_us"] = bareTotal / n;
    state.counters["normals_us"] = normalsTotal / n;
    state.counters["ratio"] = opTotal / (bareTotal + normalsTotal);
}

void BM_UpdateChart(benchmark::State& state) {
    World w;
    const auto values = spectra(static_cast<int>(state.range(0)));
    againstFloor(state, values, [&] { w.ch1->UpdateChart(values, 0, 0, 0); });
}
BENCHMARK(BM_UpdateChart)->Arg(60)->Arg(140)->Unit(benchmark::kMicrosecond);

// One live redraw at 100 s (60 columns each, T = 100: 45 lines and 10 labels per channel), the
// old grid and labels destroyed at the next frame's end as in the app; floor: 60 columns.
void BM_LiveChartRedraw(benchmark::State& state) {
    World w;
    const auto ch1 = spectra(320), ch2 = spectra(320);
    display::ChartScratch scratch;
    const display::ChartWindow window = display::liveChartWindow(3100, 1860, 3100);
    const auto floorValues = spectra(60);
    againstFloor(state, floorValues, [&] {
        display::drawSpectrumCharts({w.ch1, w.ch2, w.grid, w.labels}, ch1, ch2, window, window.end / 31, 99,
                                    100, scratch);
        w.engine->frame();
    });
}
BENCHMARK(BM_LiveChartRedraw)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
