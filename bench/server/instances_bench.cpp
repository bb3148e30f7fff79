// Several kzc-service programs behind HAProxy, measured from the outside: uploads a second and
// the 99th-percentile upload time for 1, 2 and 4 instances on one PostgreSQL database (a
// private cluster with fsync on, set up as for production) and for 1 instance on SQLite, at 20
// and 100 concurrent clients, each client with its own account and token chain, after one
// untimed upload per client. Every configuration goes through the same balancer, so the ratios
// compare the instances and the stores, not the path. The rates of the same run are also given
// as ratios: to one PostgreSQL instance, and PostgreSQL's single instance to SQLite's. Any
// failed upload fails the run.
//
// Each configuration runs twice. Shared: every process may run on every processor of this one
// machine, as instances would that share a machine with their database. Own processors: each
// instance has two processors of its own and the database, the balancer and the clients share
// the rest, as instances on machines of their own would; this is where adding instances can
// show what it adds, until the database is what limits.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "../../tests/server/balancer.h"
#include "../../tests/server/service_process.h"
#include "../../tests/server/test_client.h"
#include "../../tests/server/test_record.h"
#include "../support/smoke.h"
#include "bench_stores.h"
#include "cpu_pinning.h"
#include "platform/json/json.h"
#include "server/api/secrets.h"

namespace {

using namespace kzc::server_test;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// uploads/s by (own processors, clients, store, instances), for the ratios.
std::map<std::tuple<int, int, int, int>, double> rates;

constexpr int kProcessorsPerInstance = 2;
constexpr int kMostInstances = 4;
constexpr int kReservedProcessors = kMostInstances * kProcessorsPerInstance;

// Instance i runs on processors 2i and 2i + 1; for its lifetime this process (the clients, and
// the balancer it starts) and the database server run on the processors after those, and on
// all again afterwards.
class SharedPartPinned {
  public:
    SharedPartPinned() { pin(); }
    ~SharedPartPinned() { pinTo(kzc::server_bench::allProcessors()); }
    SharedPartPinned(const SharedPartPinned&) = delete;
    SharedPartPinned& operator=(const SharedPartPinned&) = delete;
    // Again, for processes started since.
    void pin() {
        const int all = static_cast<int>(kzc::server_bench::allProcessors().size());
        pinTo(kzc::server_bench::processorRange(kReservedProcessors, all - kReservedProcessors));
    }
    static void pinInstance(pid_t pid, int instance) {
        kzc::server_bench::pinProcess(
            pid, kzc::server_bench::processorRange(instance * kProcessorsPerInstance, kProcessorsPerInstance),
            false);
    }

  private:
    static void pinTo(const std::vector<int>& processors) {
        kzc::server_bench::pinProcess(::getpid(), processors, false);
        if (kzc::server_bench::databaseServerPid() > 0)
            kzc::server_bench::pinProcess(kzc::server_bench::databaseServerPid(), processors, true);
    }
};

std::string field(const Reply& r, const char* name) {
    auto j = kzc::json::parse(r.body);
    return j && j->contains(name) && (*j)[name].is_string() ? (*j)[name].get<std::string>() : std::string();
}

// range(0): 0 SQLite, 1 PostgreSQL; range(1): instances; range(2): clients; range(3): 1 when
// each instance runs on processors of its own.
void BM_InstancesBehindBalancer(benchmark::State& state) {
    const bool postgres = state.range(0) == 1;
    const int instances = static_cast<int>(state.range(1));
    const int clients = static_cast<int>(state.range(2));
    const bool ownProcessors = state.range(3) == 1;
    const int uploadsPerClient = clients >= 100 ? 3 : 10;
    const int processors = static_cast<int>(kzc::server_bench::allProcessors().size());
    if (ownProcessors && processors < kReservedProcessors + 4) {
        state.SkipWithError("own processors for each instance need at least 12 processors");
        return;
    }
    std::optional<SharedPartPinned> shared;
    if (ownProcessors) shared.emplace();
    const fs::path root =
        fs::temp_directory_path() /
        ("kzc-instances-bench-" + std::to_string(state.range(0)) + "-" + std::to_string(instances) + "-" +
         std::to_string(clients) + "-" + std::to_string(state.range(3)));
    auto fresh = kzc::server_bench::freshStore(postgres, root, "client", clients,
                                               kzc::server::hashPassword("pw pw pw").value());
    if (!fresh) {
        state.SkipWithError(fresh.error().c_str());
        return;
    }
    const std::string address = fresh.value().address;
    fresh.value().store.reset();  // the instances open it themselves
    if (shared) shared->pin();    // the cluster may have started just now
    std::vector<std::unique_ptr<ServiceProcess>> processes;
    std::vector<std::uint16_t> ports;
    for (int i = 0; i < instances; ++i) {
        const fs::path folder = root / ("instance" + std::to_string(i));
        fs::create_directories(folder);
        std::vector<std::string> extra = kBehindBalancer;
        if (postgres) extra.insert(extra.end(), {"--database", address});
        auto p = ServiceProcess::start(postgres ? folder : root / "data",
                                       root / ("instance" + std::to_string(i) + ".log"), extra);
        if (!p) {
            state.SkipWithError("kzc-service did not start");
            return;
        }
        if (shared) SharedPartPinned::pinInstance(p->pid(), i);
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
    // Every client's i-th upload is the i-th record, the warm-up one first: each client sends
    // records it has not sent before (the same record again is answered from the store).
    std::vector<std::string> bodies;
    for (int i = 0; i <= uploadsPerClient; ++i)
        bodies.push_back(appUpload(recordFile({.seed = static_cast<std::uint32_t>(100 + i)})).body());
    const std::string& body = bodies[0];
    std::vector<std::string> tokens(static_cast<std::size_t>(clients));
    for (int c = 0; c < clients; ++c)
        tokens[static_cast<std::size_t>(c)] =
            field(post(front + "member", loginForm("client" + std::to_string(c) + "@load.cn", "pw pw pw"),
                       "application/x-www-form-urlencoded"),
                  "api_token");
    // The first failure is named in the error, and the instances' logs are kept for it.
    const std::string keptLogs = "; the instances' logs are in " + root.string();
    std::mutex failureMutex;
    std::string firstFailure;
    std::atomic<int> failures{0};
    auto noteFailure = [&](const Reply& r) {
        std::lock_guard lock(failureMutex);
        if (failures++ == 0)
            firstFailure = "status " + std::to_string(r.status) + " " + r.error + r.body.substr(0, 200);
    };
    // One untimed upload per client first, the same for every configuration: the instances
    // open their database connections and the server's caches fill, so the timed pass
    // measures a running service rather than its start.
    {
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c)
            threads.emplace_back([&, c] {
                std::string& token = tokens[static_cast<std::size_t>(c)];
                Reply r =
                    post(front + "request", body, Multipart::contentType(), {"api_token: " + token}, 120);
                token = field(r, "api_token");
                if (r.status != 200 || token.empty()) noteFailure(r);
            });
        for (auto& t : threads) t.join();
        if (failures.load() != 0) {
            state.SkipWithError(("uploads failed while warming up: " + firstFailure + keptLogs).c_str());
            return;
        }
    }
    for (auto _ : state) {
        std::mutex mutex;
        std::vector<double> latencies;
        const auto start = Clock::now();
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c)
            threads.emplace_back([&, c] {
                std::string& token = tokens[static_cast<std::size_t>(c)];
                for (int i = 0; i < uploadsPerClient; ++i) {
                    const auto t0 = Clock::now();
                    Reply r = post(front + "request", bodies[static_cast<std::size_t>(i) + 1],
                                   Multipart::contentType(), {"api_token: " + token}, 120);
                    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                    token = field(r, "api_token");
                    if (r.status != 200 || token.empty()) {
                        noteFailure(r);
                        return;
                    }
                    std::lock_guard lock(mutex);
                    latencies.push_back(ms);
                }
            });
        for (auto& t : threads) t.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (failures.load() != 0 || latencies.empty()) {
            state.SkipWithError(("uploads failed under load: " + firstFailure + keptLogs).c_str());
            break;
        }
        std::sort(latencies.begin(), latencies.end());
        const double rate = static_cast<double>(latencies.size()) / seconds;
        const int own = ownProcessors ? 1 : 0;
        rates[{own, clients, postgres ? 1 : 0, instances}] = rate;
        state.counters["uploads_per_s"] = rate;
        state.counters["p99_ms"] = kzc::server_bench::atPercent(latencies, 99);
        state.counters["p50_ms"] = kzc::server_bench::atPercent(latencies, 50);
        if (postgres && rates.count({own, clients, 1, 1}))
            state.counters["rate_vs_1_instance"] = rate / rates[{own, clients, 1, 1}];
        if (postgres && instances == 1 && rates.count({own, clients, 0, 1}))
            state.counters["rate_vs_sqlite"] = rate / rates[{own, clients, 0, 1}];
    }
    balancer.reset();
    processes.clear();
    if (failures.load() == 0) fs::remove_all(root);
}
void instanceConfigurations(benchmark::internal::Benchmark* b) {
    // The short run: two instances on PostgreSQL behind the balancer, the case with every part.
    if (kzc::bench::smokeRun()) {
        b->Args({1, 2, 20, 0});
        return;
    }
    for (int own : {0, 1})
        for (int clients : {20, 100})
            for (auto [postgres, instances] : {std::pair{0, 1}, {1, 1}, {1, 2}, {1, kMostInstances}})
                b->Args({postgres, instances, clients, own});
}
BENCHMARK(BM_InstancesBehindBalancer)
    ->ArgNames({"postgres", "instances", "clients", "own_processors"})
    ->Apply(instanceConfigurations)
    ->Iterations(kzc::bench::iterations(1))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
