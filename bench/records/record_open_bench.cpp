// Opening a stored record and drawing its 140-second spectrum surface (Draw3DFFTGraph: decipher,
// 280 rows parsed, 280 spectra, the surface with grid and labels), against deciphering the same
// file alone in the same run. Target: at most 40 ms per open-and-draw.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "../support/smoke.h"
#include "display/grid_manager.h"
#include "display/register_components.h"
#include "display/surface_chart.h"
#include "display/time_grid.h"
#include "measurement/ble_data_manager.h"
#include "platform/base/debug_log.h"
#include "platform/crypto/aes_crypto.h"
#include "records/record_format.h"

namespace {

using namespace kzc;

// Builds the enciphered text of a full record: 320 seconds at 250 samples make the 80000 per
// channel, with 320 scores left at zero.
std::string recordFile() {
    records::SubjectFields f;
    f.date = "202501010905";
    f.examinee = "一中|3|2|7|李明";
    std::vector<double> ch1(80000), ch2(80000), score(320);
    for (int i = 0; i < 80000; ++i) {
        // A sine plus a small sawtooth, here 0 to 12 × 0.37 = 4.44, with no random part, so every
        // run stores the same samples.
        ch1[static_cast<std::size_t>(i)] = 20 * std::sin(0.06 * i) + 0.37 * (i % 13);
        ch2[static_cast<std::size_t>(i)] = -15 * std::sin(0.11 * i) - 0.21 * (i % 7);
    }
    std::array<bool, 60> none{};
    return crypto::AESCrypto::AESEncrypt128(
        *records::buildRecordText("1.0.3", f, {ch1, ch2, none, none, none, score}));
}

// The scene and the stored file that both benchmarks use. The engine owns the objects; bdm only
// points into it.
struct World {
    std::unique_ptr<engine::Engine> e;
    measurement::BLEDataManager* bdm = nullptr;
    std::string path;

    World() {
        // Keeps log output to standard error out of the timed loops.
        kzc::Debug::setStderr(false);
        const std::string folder =
            (std::filesystem::temp_directory_path() / ("kzc-record-open-bench-" + std::to_string(::getpid())))
                .string();
        std::filesystem::create_directories(folder);
        engine::EngineOptions options;
        options.dataFolder = folder;
        options.randomSeed = 1;
        e = std::make_unique<engine::Engine>(std::move(options));
        display::registerDisplayComponents(e->registry());
        engine::Object* world = e->createObject("World");
        // The mesh filter and collider are added before the chart, so they are already on the
        // object when it arrives.
        auto chart = [&](const std::string& name, float x) {
            engine::Object* o = e->createObject(name, world);
            o->transform.localPosition = {x, 0, 0};
            o->addComponent<engine::MeshFilter>();
            o->addComponent<engine::MeshCollider>();
            return &o->addComponent<display::SurfaceChart>();
        };
        auto* c1 = chart("Chart1", 0);
        auto* c2 = chart("Chart2", -500);
        auto* grid = &e->createObject("GridManager", world)->addComponent<display::GridManager>();
        engine::Object* timeGrid = e->createObject("TimeGrid", world);
        e->createObject("LeftTimeGrid", timeGrid);
        e->createObject("RightTimeGrid", timeGrid);
        auto* labels = &timeGrid->addComponent<display::TimeGrid>();
        bdm = &e->createObject("BLEDataManager")->addComponent<measurement::BLEDataManager>();
        // The scene is complete before this frame, and the charts are initialised only after it;
        // both are then handed to bdm, before any drawing.
        e->frame();
        c1->Init();
        c2->Init();
        bdm->surfaceCharts = {c1, c2};
        bdm->gridManager = grid;
        bdm->timeGridManager = labels;
        path = folder + "/bench.kzi";
        // Binary mode keeps the bytes unchanged, and the temporary stream closes at once, so the
        // file is complete before the first read.
        std::ofstream(path, std::ios::binary) << recordFile();
    }
};

// Built on the first call and kept until the program ends, so repetitions and both benchmarks
// share one scene and one file, whichever runs first.
World& world() {
    static World w;
    return w;
}

// Draw3DFFTGraph receives the text still enciphered, so deciphering is part of the time, as is
// reading the file.
void BM_OpenAndDrawStoredRecord(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        auto text = records::readWholeFile(w.path, records::kRecordFileLimit);
        w.bdm->Draw3DFFTGraph(*text);
        benchmark::DoNotOptimize(w.bdm->ch1_3DFFTArray.data());
        // Closing is timed too. It undoes the load, so that each iteration opens a record anew and
        // not on top of the last one.
        w.bdm->CloseLoaded3DFFTGraph();
    }
    // Checked once after the loop, on the width left by the last iteration, so the check adds
    // nothing to the timing.
    if (w.bdm->FFT3DViewPortWidth != 3600) state.SkipWithError("the record was not drawn");
}
// Only the statistics over the repetitions are printed, such as mean and median, not the single
// runs.
BENCHMARK(BM_OpenAndDrawStoredRecord)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kzc::bench::repetitions(5))
    ->ReportAggregatesOnly(true);

// Baseline: reading and deciphering the same file, nothing else.
void BM_ReadAndDecipherOnly(benchmark::State& state) {
    // Fetched before the loop, so building the scene is not timed even when this benchmark runs
    // alone.
    World& w = world();
    for (auto _ : state) {
        // The same read with the same limit as in the open-and-draw loop, so the gap between the
        // two results is parsing, spectra, drawing and closing.
        auto text = records::readWholeFile(w.path, records::kRecordFileLimit);
        auto plain = crypto::AESCrypto::AESDecrypt128(*text);
        benchmark::DoNotOptimize(plain);
    }
}
BENCHMARK(BM_ReadAndDecipherOnly)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kzc::bench::repetitions(5))
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
