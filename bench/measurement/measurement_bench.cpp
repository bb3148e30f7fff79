// A whole 320-block measurement on the virtual clock: packets through the real sample stream
// (decoding, filtering, spectra, bands), the flow with its phase tasks, scoring by the
// neurofeedback library, the picture task and the chart-redraw events. The baseline is the
// stream alone fed the same packets, prebuilt before its timed loop, measured in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "../../tests/measurement/standins.h"
#include "headset/sample_stream.h"
#include "measurement/ble_data_manager.h"
#include "measurement/register_components.h"
#include "platform/base/debug_log.h"
#include "platform/ble/packet_encoding.h"
#include "platform/engine/engine.h"
#include "platform/native/native_library.h"
#include "sound/sound_manager.h"

namespace {

using namespace kzc;

// One 62-byte packet of two test signals, encoded as the headband encodes its samples.
std::vector<uint8_t> packet(int id, int t0) {
    ble::ChannelSamples ch1{}, ch2{};
    for (int k = 0; k < ble::kSamplesPerPacket; ++k) {
        const double t = (t0 + k) / 250.0;
        ch1[static_cast<std::size_t>(k)] = 20 * std::sin(2 * M_PI * 10 * t) + 5 * std::sin(2 * M_PI * 3 * t);
        ch2[static_cast<std::size_t>(k)] = 15 * std::sin(2 * M_PI * 11 * t) + 4 * std::sin(2 * M_PI * 20 * t);
    }
    return ble::encodePacket(static_cast<uint8_t>(id % 25), ch1, ch2);
}

std::string sceneFolder() {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("kzc-measure-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "assets/scenes");
    if (!fs::exists(root / "assets/scenes/kzc"))
        fs::create_symlink(std::string(KZC_SOURCE_DIR) + "/assets/scenes/kzc", root / "assets/scenes/kzc");
    fs::copy_file(std::string(KZC_SOURCE_DIR) + "/tests/measurement/measure_scene.json",
                  root / "assets/scenes/MeasureTest.json", fs::copy_options::overwrite_existing);
    std::ofstream(root / "assets/scenes/scenes.json") << R"({"scenes": ["MeasureTest"]})";
    return root.string();
}

// The native libraries are built into bin/, beside the programs; benchmarks run from bench/.
void findLibraries() {
    native::NativeLibraries::setSearchFolder(std::string(KZC_BINARY_DIR) + "/bin");
}

void BM_StreamOnly(benchmark::State& state) {
    findLibraries();
    // Built before the timed loop: the reference is the stream's own work only.
    std::vector<std::vector<uint8_t>> packets;
    for (int i = 0; i < 320 * 25; ++i) packets.push_back(packet(i, i * 10));
    for (auto _ : state) {
        headset::SampleStream stream;
        stream.DataCut = false;
        for (const auto& p : packets) stream.OnDataReceived("", "", p);
        if (stream.getCH1FFTSize() != 125 * 320) state.SkipWithError("stream produced no spectra");
    }
}

void BM_WholeMeasurement(benchmark::State& state) {
    kzc::Debug::setStderr(false);
    findLibraries();
    const std::string root = sceneFolder();
    for (auto _ : state) {
        engine::EngineOptions o;
        o.dataFolder = root + "/data";
        o.assetsFolder = root + "/assets";
        o.resourceFolders = {KZC_RESOURCES_DIR};
        o.randomSeed = 3;
        engine::Engine e(std::move(o));
        measurement::registerMeasurementComponents(e.registry());
        testing::registerStandins(e.registry());
        sound::SoundManager::instance = {};
        e.loadSceneNow("MeasureTest");
        headset::SampleStream stream;
        auto* bdm = e.findComponent<measurement::BLEDataManager>();
        bdm->streamSource = &stream;
        e.frame();
        // The headband: 25 packets per second of engine time while the gate is open.
        int sent = 0;
        double next = 0;
        e.addPump([&](double now) {
            while (!stream.DataCut && next <= now) {
                stream.OnDataReceived("", "", packet(sent, sent * 10));
                ++sent;
                next += 0.04;
            }
            if (stream.DataCut) next = now;
        });
        testing::standins() = testing::StandinLog{};
        bdm->MeasureFlowStart();
        const bool ended = e.runUntil([&] { return !bdm->flowRunning(); }, 500);
        // The closing step sets the live counters back; the record tells what was stored.
        if (!ended || testing::standins().countAtSave != 320 || bdm->scoreIndex != 180)
            state.SkipWithError("measurement incomplete");
        sound::SoundManager::instance = {};
    }
}

BENCHMARK(BM_StreamOnly)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_WholeMeasurement)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
