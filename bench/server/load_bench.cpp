// 200 logins and 50 uploads from 20 concurrent clients over loopback against the real server.
// Reports throughput and the 99th percentile latency of each kind; any failed request fails
// the run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "../../tests/server/test_client.h"
#include "../../tests/server/test_record.h"
#include "platform/engine/debug_log.h"
#include "platform/json/json.h"
#include "server/secrets.h"
#include "server/service.h"

namespace {

using namespace kzc::server_test;
using Clock = std::chrono::steady_clock;

constexpr int kClients = 20;
constexpr int kLogins = 200;
constexpr int kUploads = 50;

double p99(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(0.99 * static_cast<double>(v.size())))];
}

void BM_LoopbackLoad(benchmark::State& state) {
    kzc::engine::Debug::setStderr(false);
    const auto dir = std::filesystem::temp_directory_path() / "kzc-server-load";
    std::filesystem::remove_all(dir);
    kzc::server::ServiceOptions options;
    options.dataDir = dir;
    options.port = 0;
    auto service = kzc::server::Service::start(options);
    if (!service) {
        state.SkipWithError(service.error().c_str());
        return;
    }
    const std::string base = service.value()->publicBase();
    // One account per client, so each client's token chain is its own.
    for (int c = 0; c < kClients; ++c) {
        kzc::server::Account a{0,
                               "client" + std::to_string(c) + "@load.cn",
                               kzc::server::hashPassword("pw pw pw").value(),
                               "负载中心",
                               "L-1",
                               "school",
                               "测试员",
                               kUploads,
                               0};
        service.value()->database().addAccount(a);
    }
    const std::string record = recordFile();
    const std::string uploadBody = appUpload(record).body();

    for (auto _ : state) {
        std::atomic<int> loginsLeft{kLogins}, uploadsLeft{kUploads}, failures{0};
        std::mutex mutex;
        std::vector<double> loginMs, uploadMs;
        const auto start = Clock::now();
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c) {
            clients.emplace_back([&, c] {
                const std::string email = "client" + std::to_string(c) + "@load.cn";
                std::string token;
                while (loginsLeft.fetch_sub(1) > 0) {
                    auto t0 = Clock::now();
                    Reply r = post(base + "member", loginForm(email, "pw pw pw"),
                                   "application/x-www-form-urlencoded");
                    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                    auto j = kzc::json::parse(r.body);
                    if (r.status != 200 || !j)
                        ++failures;
                    else
                        token = (*j)["api_token"];
                    std::lock_guard lock(mutex);
                    loginMs.push_back(ms);
                }
                while (!token.empty() && uploadsLeft.fetch_sub(1) > 0) {
                    auto t0 = Clock::now();
                    Reply r =
                        post(base + "request", uploadBody, Multipart::contentType(), {"api_token: " + token});
                    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                    auto j = kzc::json::parse(r.body);
                    if (r.status != 200 || !j) {
                        ++failures;
                        break;
                    }
                    token = (*j)["api_token"];
                    std::lock_guard lock(mutex);
                    uploadMs.push_back(ms);
                }
            });
        }
        for (auto& t : clients) t.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (failures.load() != 0 || loginMs.size() != kLogins || uploadMs.size() != kUploads)
            state.SkipWithError("requests failed under load");
        state.counters["requests_per_s"] = static_cast<double>(loginMs.size() + uploadMs.size()) / seconds;
        state.counters["login_p99_ms"] = p99(loginMs);
        state.counters["upload_p99_ms"] = p99(uploadMs);
        state.counters["failures"] = failures.load();
        state.counters["wall_s"] = seconds;
    }
    service.value()->stop();
}
BENCHMARK(BM_LoopbackLoad)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
