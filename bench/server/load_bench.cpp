// The real kzc-service program under load over loopback, measured from the outside: uploads a
// second, peak resident memory and CPU time per upload for 1, 5 and 20 concurrent clients
// (each with its own account and token chain), and the peak memory under 64 concurrent
// unauthenticated 15 MiB uploads. CPU per upload is also given as a ratio to the one-client
// figure of the same run. Any failed upload fails the run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "../../tests/server/service_process.h"
#include "../../tests/server/test_client.h"
#include "../../tests/server/test_record.h"
#include "../support/smoke.h"
#include "platform/json/json.h"

namespace {

using namespace kzc::server_test;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kUploadsPerClient = 8;

// A fresh data folder under the temporary folder, removed again at the end.
struct Scratch {
    explicit Scratch(const std::string& name) : root(fs::temp_directory_path() / name) {
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~Scratch() { fs::remove_all(root); }
    fs::path root;
};

// Forgets the process's peak so far, so that the next peak is that of what follows.
void resetPeak(const ServiceProcess& p) {
    std::ofstream("/proc/" + std::to_string(p.pid()) + "/clear_refs") << "5";
}

double cpuPerUploadOneClient = 0;

void BM_UploadLoad(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    Scratch scratch("kzc-server-load-" + std::to_string(clients));
    for (int c = 0; c < clients; ++c)
        addAccountTo(scratch.root / "data", "client" + std::to_string(c) + "@load.cn", "pw pw pw", 1000);
    auto service = ServiceProcess::start(scratch.root / "data", "/dev/null");
    if (!service) {
        state.SkipWithError("kzc-service did not start");
        return;
    }
    const std::string base = service->base();
    const std::string uploadBody = appUpload(recordFile()).body();
    std::vector<std::string> tokens(static_cast<std::size_t>(clients));
    for (int c = 0; c < clients; ++c) {
        Reply r = post(base + "member", loginForm("client" + std::to_string(c) + "@load.cn", "pw pw pw"),
                       "application/x-www-form-urlencoded");
        auto j = kzc::json::parse(r.body);
        if (r.status == 200 && j) tokens[static_cast<std::size_t>(c)] = (*j)["api_token"];
    }
    for (auto _ : state) {
        resetPeak(*service);
        const double cpuBefore = service->cpuSeconds();
        std::atomic<int> done{0}, failures{0};
        std::mutex firstFailureMutex;
        std::string firstFailure;
        const auto start = Clock::now();
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c)
            threads.emplace_back([&, c] {
                std::string& token = tokens[static_cast<std::size_t>(c)];
                for (int i = 0; i < kUploadsPerClient; ++i) {
                    Reply r =
                        post(base + "request", uploadBody, Multipart::contentType(), {"api_token: " + token});
                    auto j = kzc::json::parse(r.body);
                    if (r.status != 200 || !j) {
                        if (failures++ == 0) {
                            std::lock_guard lock(firstFailureMutex);
                            firstFailure = "HTTP " + std::to_string(r.status) + " " + r.body.substr(0, 120);
                        }
                        return;
                    }
                    token = (*j)["api_token"];
                    ++done;
                }
            });
        for (auto& t : threads) t.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpuPerUpload = (service->cpuSeconds() - cpuBefore) / std::max(1, done.load());
        if (failures.load() != 0) state.SkipWithError(("uploads failed under load: " + firstFailure).c_str());
        if (clients == 1) cpuPerUploadOneClient = cpuPerUpload;
        state.counters["uploads_per_s"] = done.load() / seconds;
        state.counters["peak_rss_MB"] = static_cast<double>(service->peakRssKb()) / 1024.0;
        state.counters["cpu_ms_per_upload"] = 1000.0 * cpuPerUpload;
        if (cpuPerUploadOneClient > 0)
            state.counters["cpu_per_upload_vs_1_client"] = cpuPerUpload / cpuPerUploadOneClient;
    }
    service->stop();
}
// 1, 5 and 20 clients; the short run under the tests, which share the machine, takes 5.
void clientCounts(benchmark::internal::Benchmark* b) {
    if (kzc::bench::smokeRun()) {
        b->Arg(5);
        return;
    }
    for (int clients : {1, 5, 20}) b->Arg(clients);
}
BENCHMARK(BM_UploadLoad)
    ->Apply(clientCounts)
    ->Iterations(kzc::bench::iterations(1))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_UnauthenticatedLargeUploads(benchmark::State& state) {
    Scratch scratch("kzc-server-flood");
    auto service = ServiceProcess::start(scratch.root / "data", "/dev/null");
    if (!service) {
        state.SkipWithError("kzc-service did not start");
        return;
    }
    const std::string base = service->base();
    for (auto _ : state) {
        resetPeak(*service);
        std::atomic<int> refused{0};
        std::vector<std::thread> threads;
        for (int c = 0; c < 64; ++c)
            threads.emplace_back([&] {
                // Refused at the headers: curl may see the reply or only the closed connection.
                Reply r = postChunked(base + "request", 15u * 1024u * 1024u, {"Expect:"});
                if (r.status == 401 || r.status == 0) ++refused;
            });
        for (auto& t : threads) t.join();
        state.counters["peak_rss_MB"] = static_cast<double>(service->peakRssKb()) / 1024.0;
        state.counters["refused"] = refused.load();
    }
    service->stop();
}
BENCHMARK(BM_UnauthenticatedLargeUploads)
    ->Iterations(kzc::bench::iterations(1))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
