// A whole 320-block measurement through the real app on the virtual clock: the KZC scene with
// every controller, the simulated headband connected and subscribed, from the subject form's
// Complete until the record file is written (stream, scoring, picture task, chart redraws,
// record write). The set-up before Complete is not timed. The baseline is the sample stream
// alone decoding the same 8000 packets, prebuilt before the timed loop, measured in the same run.
// The worst frame of such a measurement is measured in main-thread CPU time against the median
// frame.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "../support/smoke.h"
#include "app/app_config.h"
#include "app/app_host.h"
#include "headless/operator.h"
#include "headless/roads.h"
#include "headset/sample_stream.h"
#include "measurement/ble_data_manager.h"
#include "platform/base/debug_log.h"
#include "platform/ble/packet_encoding.h"
#include "platform/engine/settings.h"
#include "platform/json/json.h"
#include "platform/native/native_library.h"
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
class RecordWatch : public kzc::LogSink {
  public:
    explicit RecordWatch(const measurement::BLEDataManager* bdm) : bdm_(bdm) {}
    void write(kzc::LogLevel, std::string_view line) override {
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

// The app on the subject form of the KZC scene, filled in, the simulated headband connected:
// ready for Complete. `error` says why not when it is not.
struct PreparedMeasurement {
    std::unique_ptr<app::AppHost> host;
    std::unique_ptr<headless::Operator> op;
    std::shared_ptr<RecordWatch> watch;
    std::string error;

    PreparedMeasurement(const fs::path& data, const json::Json& subject) {
        fs::remove_all(data);
        fs::create_directories(data);
        auto config = app::loadAppConfig(
            {"--service-url", "http://127.0.0.1:9/", "--data-dir", data.string(), "--headset", "sim"},
            [](const std::string&) { return std::optional<std::string>(); });
        if (!config) {
            error = "configuration: " + config.error();
            return;
        }
        app::HostOptions options;
        options.config = *config;
        auto made = app::AppHost::create(std::move(options));
        if (!made) {
            error = "host: " + made.error();
            return;
        }
        host = std::move(*made);
        engine::Engine& e = host->engine();
        op = std::make_unique<headless::Operator>(e);
        headless::Roads roads(*op);
        // The Bluetooth scene straight away: the login needs a service, the measurement does not.
        Status ready =
            e.loadSceneNow("Bluetooth") ? roads.connectHeadband() : Status(fail("no Bluetooth scene"));
        if (ready) ready = op->click("MeasureStartButton");
        if (ready) ready = op->waitActive("InformationInputDialog2", 5);
        if (ready) ready = roads.fillSubject(subject);
        if (!ready) {
            error = "set-up: " + ready.error();
            return;
        }
        watch = std::make_shared<RecordWatch>(e.findComponent<measurement::BLEDataManager>());
        kzc::Debug::addSink(watch);
    }
    ~PreparedMeasurement() {
        if (watch) kzc::Debug::removeSink(watch);
    }
    PreparedMeasurement(const PreparedMeasurement&) = delete;
    PreparedMeasurement& operator=(const PreparedMeasurement&) = delete;

    bool finished() const { return watch->written || watch->failed; }

    // Empty when the record was written whole.
    std::string fault() const {
        std::string record = shell::KZCManager::savePath;
        if (!record.empty() && record.back() == 'f') record.back() = 'i';
        if (!watch->written || !fs::exists(record))
            return "the record was not written" + std::string(watch->failed ? " (the writer failed)" : "");
        if (watch->blocks != 320 || watch->scores != 180)
            return "the record holds " + std::to_string(watch->blocks) + " blocks and " +
                   std::to_string(watch->scores) + " scores, not 320 and 180";
        return {};
    }
};

fs::path benchFolder() {
    return fs::temp_directory_path() / ("kzc-road-bench-" + std::to_string(::getpid()));
}

void BM_WholeMeasurementRealScene(benchmark::State& state) {
    kzc::Debug::setStderr(false);
    findLibraries();
    const json::Json subject = demoSubject();
    const fs::path root = benchFolder();
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path data = root / std::to_string(run++);
        std::string fault;
        {
            PreparedMeasurement m(data, subject);
            fault = m.error;
            if (fault.empty()) {
                engine::Engine& e = m.host->engine();
                state.ResumeTiming();
                Status started = m.op->click("CompleteButton");
                if (started) e.runUntil([&] { return m.finished(); }, 600);
                state.PauseTiming();
                fault = m.fault();
            }
        }
        fs::remove_all(data);
        if (!fault.empty()) {
            state.SkipWithError(fault.c_str());
            break;
        }
        state.ResumeTiming();
    }
    fs::remove_all(root);
}

double threadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The longest frame of a whole measurement, in CPU time of the main thread (where frames run),
// from Complete to the written record: the phase changes (pictures, pieces, charts) are its
// candidates. Reported against the median frame of the same runs, with the engine time at which
// the worst one ran.
void BM_WorstFrameOfAWholeMeasurement(benchmark::State& state) {
    kzc::Debug::setStderr(false);
    findLibraries();
    const json::Json subject = demoSubject();
    const fs::path root = benchFolder();
    int run = 0;
    std::vector<double> frames;
    double worstAt = 0;
    for (auto _ : state) {
        const fs::path data = root / std::to_string(run++);
        std::string fault;
        double worst = 0;
        {
            PreparedMeasurement m(data, subject);
            fault = m.error;
            if (fault.empty()) {
                engine::Engine& e = m.host->engine();
                const double startedAt = e.time();
                double t0 = threadCpuSeconds();
                Status started = m.op->click("CompleteButton");
                worst = threadCpuSeconds() - t0;
                for (int i = 0; started && !m.finished() && i < 600 * 50; ++i) {
                    t0 = threadCpuSeconds();
                    e.frame();
                    const double spent = threadCpuSeconds() - t0;
                    frames.push_back(spent);
                    if (spent > worst) {
                        worst = spent;
                        worstAt = e.time() - startedAt;
                    }
                }
                fault = m.fault();
            }
        }
        fs::remove_all(data);
        if (!fault.empty()) {
            state.SkipWithError(fault.c_str());
            break;
        }
        state.SetIterationTime(worst);
    }
    fs::remove_all(root);
    if (frames.empty()) return;
    std::nth_element(frames.begin(), frames.begin() + static_cast<long>(frames.size() / 2), frames.end());
    state.counters["median_frame_us"] = frames[frames.size() / 2] * 1e6;
    state.counters["worst_at_s"] = worstAt;  // engine seconds after Complete, in the last run
    state.counters["frames_per_run"] = static_cast<double>(frames.size()) / static_cast<double>(run);
}

BENCHMARK(BM_StreamOnly)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_WholeMeasurementRealScene)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_WorstFrameOfAWholeMeasurement)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kzc::bench::iterations(3));

}  // namespace

BENCHMARK_MAIN();
