// Several kzc-service programs behind HAProxy, measured from the outside: uploads a second and
// the 99th-percentile upload time for 1, 2 and 4 instances on one PostgreSQL database (a
// private cluster with fsync on, set up as for production) and for 1 instance on SQLite, at 20
// and 100 concurrent clients, each client with its own account and token chain, after one
// untimed upload per client. Every configuration goes through the same balancer, so the ratios
// compare the instances and the stores, not the path. The rates of the same run are also given
// as ratios: to one PostgreSQL instance, and PostgreSQL's single instance to SQLite's. Any
// failed upload fails the run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "../../tests/server/balancer.h"
#include "../../tests/server/service_process.h"
#include "../../tests/server/test_client.h"
#include "../../tests/server/test_record.h"
#include "bench_stores.h"
#include "platform/json/json.h"
#include "server/secrets.h"
#include "server/store/store_address.h"

namespace {

using namespace kzc::server_test;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// uploads/s by (clients, store, instances), for the ratios.
std::map<std::tuple<int, int, int>, double> rates;

std::string field(const Reply& r, const char* name) {
    auto j = kzc::json::parse(r.body);
    return j && j->contains(name) && (*j)[name].is_string() ? (*j)[name].get<std::string>() : std::string();
}

// range(0): 0 SQLite, 1 PostgreSQL; range(1): instances; range(2): clients.
void BM_InstancesBehindBalancer(benchmark::State& state) {
    const bool postgres = state.range(0) == 1;
    const int instances = static_cast<int>(state.range(1));
    const int clients = static_cast<int>(state.range(2));
    const int uploadsPerClient = clients >= 100 ? 3 : 10;
    const fs::path root =
        fs::temp_directory_path() / ("kzc-instances-bench-" + std::to_string(state.range(0)) + "-" +
                                     std::to_string(instances) + "-" + std::to_string(clients));
    fs::remove_all(root);
    fs::create_directories(root);
    const auto fresh = kzc::server_bench::freshStoreAddress(postgres, root / "data");
    if (!fresh) {
        state.SkipWithError(fresh.error().c_str());
        return;
    }
    const std::string& address = fresh.value();
    {
        auto store = kzc::server::openStore(kzc::server::parseStoreAddress(address).value());
        if (!store) {
            state.SkipWithError(store.error().c_str());
            return;
        }
        const std::string hash = kzc::server::hashPassword("pw pw pw").value();
        for (int c = 0; c < clients; ++c) {
            kzc::server::Account a;
            a.email = "client" + std::to_string(c) + "@load.cn";
            a.passHash = hash;
            a.centerName = a.centerCode = a.centerType = a.memberName = "bench";
            a.quota = 1000;
            store.value()->addAccount(a);
        }
    }
    std::vector<std::unique_ptr<ServiceProcess>> processes;
    std::vector<std::uint16_t> ports;
    for (int i = 0; i < instances; ++i) {
        const fs::path folder = root / ("instance" + std::to_string(i));
        fs::create_directories(folder);
        std::vector<std::string> extra = kBehindBalancer;
        if (postgres) extra.insert(extra.end(), {"--database", address});
        auto p = ServiceProcess::start(postgres ? folder : root / "data", "/dev/null", extra);
        if (!p) {
            state.SkipWithError("kzc-service did not start");
            return;
        }
        ports.push_back(portOf(p->base()));
        processes.push_back(std::move(p));
    }
    std::string why;
    auto balancer = Balancer::start(ports, root / "balancer", &why);
    if (!balancer) {
        state.SkipWithError(why.c_str());
        return;
    }
    const std::string front = balancer->base();
    const std::string body = appUpload(recordFile()).body();
    std::vector<std::string> tokens(static_cast<std::size_t>(clients));
    for (int c = 0; c < clients; ++c)
        tokens[static_cast<std::size_t>(c)] =
            field(post(front + "member", loginForm("client" + std::to_string(c) + "@load.cn", "pw pw pw"),
                       "application/x-www-form-urlencoded"),
                  "api_token");
    // One untimed upload per client first, the same for every configuration: the instances
    // open their database connections and the server's caches fill, so the timed pass
    // measures a running service rather than its start.
    {
        std::vector<std::thread> threads;
        std::atomic<int> failures{0};
        for (int c = 0; c < clients; ++c)
            threads.emplace_back([&, c] {
                std::string& token = tokens[static_cast<std::size_t>(c)];
                Reply r =
                    post(front + "request", body, Multipart::contentType(), {"api_token: " + token}, 120);
                token = field(r, "api_token");
                if (r.status != 200 || token.empty()) ++failures;
            });
        for (auto& t : threads) t.join();
        if (failures.load() != 0) {
            state.SkipWithError("uploads failed while warming up");
            return;
        }
    }
    for (auto _ : state) {
        std::atomic<int> failures{0};
        std::mutex mutex;
        std::vector<double> latencies;
        const auto start = Clock::now();
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c)
            threads.emplace_back([&, c] {
                std::string& token = tokens[static_cast<std::size_t>(c)];
                for (int i = 0; i < uploadsPerClient; ++i) {
                    const auto t0 = Clock::now();
                    Reply r =
                        post(front + "request", body, Multipart::contentType(), {"api_token: " + token}, 120);
                    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                    token = field(r, "api_token");
                    if (r.status != 200 || token.empty()) {
                        ++failures;
                        return;
                    }
                    std::lock_guard lock(mutex);
                    latencies.push_back(ms);
                }
            });
        for (auto& t : threads) t.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (failures.load() != 0 || latencies.empty()) {
            state.SkipWithError("uploads failed under load");
            break;
        }
        std::sort(latencies.begin(), latencies.end());
        const double rate = static_cast<double>(latencies.size()) / seconds;
        rates[{clients, postgres ? 1 : 0, instances}] = rate;
        state.counters["uploads_per_s"] = rate;
        state.counters["p99_ms"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
        state.counters["p50_ms"] = latencies[latencies.size() / 2];
        if (postgres && rates.count({clients, 1, 1}))
            state.counters["rate_vs_1_instance"] = rate / rates[{clients, 1, 1}];
        if (postgres && instances == 1 && rates.count({clients, 0, 1}))
            state.counters["rate_vs_sqlite"] = rate / rates[{clients, 0, 1}];
    }
    balancer.reset();
    processes.clear();
    fs::remove_all(root);
}
BENCHMARK(BM_InstancesBehindBalancer)
    ->ArgNames({"postgres", "instances", "clients"})
    ->Args({0, 1, 20})
    ->Args({1, 1, 20})
    ->Args({1, 2, 20})
    ->Args({1, 4, 20})
    ->Args({0, 1, 100})
    ->Args({1, 1, 100})
    ->Args({1, 2, 100})
    ->Args({1, 4, 100})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
