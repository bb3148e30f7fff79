// A whole 320-block measurement through the real app on the virtual clock: the KZC scene with
// every controller, the simulated headband connected and subscribed, from the subject form's
// Complete until the record file is written (stream, scoring, picture task, chart redraws,
// record write). The set-up before Complete is not timed. The baseline is the sample stream
// alone decoding the same 8000 packets, measured in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "headless/app_host.h"
#include "headless/operator.h"
#include "headless/roads.h"
#include "headset/sample_stream.h"
#include "measurement/ble_data_manager.h"
#include "platform/ble/packet_encoding.h"
#include "platform/engine/debug_log.h"
#include "platform/engine/settings.h"
#include "platform/json/json.h"
#include "platform/native/native_library.h"
#include "shell/app_config.h"
#include "shell/kzc_manager.h"

namespace {

using namespace kzc;
namespace fs = std::filesystem;

constexpr int kPackets = 320 * 25;

// The native libraries are built into bin/, beside the programs; benchmarks run from bench/.
void findLibraries() {
    native::NativeLibraries::setSearchFolder(std::string(KZC_BINARY_DIR) + "/bin");
}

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

// Notes the record writer's closing line, so the timed loop needs no file-system polling, and
// the block and score counts at that moment (the flow clears them once it closes the display).
class RecordWatch : public engine::LogSink {
  public:
    explicit RecordWatch(const measurement::BLEDataManager* bdm) : bdm_(bdm) {}
    void write(engine::LogLevel, std::string_view line) override {
        if (line == "Basic Test Save Success") {
            written = true;
            blocks = bdm_ ? bdm_->count : -1;
            scores = bdm_ ? bdm_->scoreIndex : -1;
        }
        if (line.rfind("BasicTestSave failed", 0) == 0) failed = true;
    }
    bool written = false;
    bool failed = false;
    int blocks = -1;
    int scores = -1;

  private:
    const measurement::BLEDataManager* bdm_;
};

json::Json demoSubject() {
    auto text = engine::readFileWhole(std::string(KZC_SOURCE_DIR) + "/assets/operator/demo_subject.json");
    auto subject = text ? json::parse(*text) : std::nullopt;
    return subject ? *subject : json::Json::object();
}

void BM_StreamOnly(benchmark::State& state) {
    findLibraries();
    std::vector<std::vector<uint8_t>> packets;
    for (int i = 0; i < kPackets; ++i) packets.push_back(packet(i, i * 10));
    for (auto _ : state) {
        headset::SampleStream stream;
        stream.DataCut = false;
        for (const auto& p : packets) stream.OnDataReceived("", "", p);
        if (stream.getCH1FFTSize() != 125 * 320) state.SkipWithError("stream produced no spectra");
    }
}

void BM_WholeMeasurementRealScene(benchmark::State& state) {
    engine::Debug::setStderr(false);
    findLibraries();
    const json::Json subject = demoSubject();
    const fs::path root = fs::temp_directory_path() / ("kzc-road-bench-" + std::to_string(::getpid()));
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path data = root / std::to_string(run++);
        fs::remove_all(data);
        fs::create_directories(data);
        auto config = shell::loadAppConfig(
            {"--service-url", "http://127.0.0.1:9/", "--data-dir", data.string(), "--headset", "sim"},
            [](const std::string&) { return std::optional<std::string>(); });
        if (!config) {
            state.SkipWithError(("configuration: " + config.error()).c_str());
            break;
        }
        headless::HostOptions options;
        options.config = *config;
        auto host = headless::AppHost::create(std::move(options));
        if (!host) {
            state.SkipWithError(("host: " + host.error()).c_str());
            break;
        }
        engine::Engine& e = (*host)->engine();
        headless::Operator op(e);
        headless::Roads roads(op);
        // The Bluetooth scene straight away: the login needs a service, the measurement does not.
        Status ready =
            e.loadSceneNow("Bluetooth") ? roads.connectHeadband() : Status(fail("no Bluetooth scene"));
        if (ready) ready = op.click("MeasureStartButton");
        if (ready) ready = op.waitActive("InformationInputDialog2", 5);
        if (ready) ready = roads.fillSubject(subject);
        if (!ready) {
            state.SkipWithError(("set-up: " + ready.error()).c_str());
            break;
        }
        auto watch = std::make_shared<RecordWatch>(e.findComponent<measurement::BLEDataManager>());
        engine::Debug::addSink(watch);
        state.ResumeTiming();

        Status started = op.click("CompleteButton");
        const bool done = started && e.runUntil([&] { return watch->written || watch->failed; }, 600);

        state.PauseTiming();
        engine::Debug::removeSink(watch);
        std::string record = shell::KZCManager::savePath;
        if (!record.empty() && record.back() == 'f') record.back() = 'i';
        std::string fault;
        if (!done || !watch->written || !fs::exists(record))
            fault = "the record was not written" + std::string(watch->failed ? " (the writer failed)" : "");
        else if (watch->blocks != 320 || watch->scores != 180)
            fault = "the record holds " + std::to_string(watch->blocks) + " blocks and " +
                    std::to_string(watch->scores) + " scores, not 320 and 180";
        host->reset();
        fs::remove_all(data);
        if (!fault.empty()) {
            state.SkipWithError(fault.c_str());
            break;
        }
        state.ResumeTiming();
    }
    fs::remove_all(root);
}

BENCHMARK(BM_StreamOnly)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_WholeMeasurementRealScene)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
