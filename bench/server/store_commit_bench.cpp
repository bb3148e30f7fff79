// The store alone: analyses with their 3.6 MB record committed a second by a number of threads
// at once, each thread with its own account and token chain, on SQLite (synchronous=FULL, the
// record a synced file) and on PostgreSQL (a private cluster with fsync on, the record a row).
// This is the part of an upload that the database decides; the rest is the service's own CPU.
// PostgreSQL's rate is also given as a ratio to SQLite's at the same number of threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "../../tests/server/test_record.h"
#include "../support/smoke.h"
#include "bench_stores.h"
#include "server/store/record_packing.h"

namespace {

using namespace kzc::server_test;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::map<int, double> sqliteRates;  // commits/s by threads

std::string hex32(int thread, int i) {
    char id[33];
    std::snprintf(id, sizeof id, "%016x%016x", thread + 1, i + 1);
    return id;
}

// range(0): 0 SQLite, 1 PostgreSQL; range(1): threads.
void BM_StoreCommit(benchmark::State& state) {
    const bool postgres = state.range(0) == 1;
    const int threads = static_cast<int>(state.range(1));
    const int commitsPerThread = 8;
    const fs::path root = fs::temp_directory_path() / ("kzc-commit-bench-" + std::to_string(state.range(0)) +
                                                       "-" + std::to_string(threads));
    auto fresh = kzc::server_bench::freshStore(postgres, root, "thread", threads, "x");
    if (!fresh) {
        state.SkipWithError(fresh.error().c_str());
        return;
    }
    kzc::server::Store& store = *fresh.value().store;
    for (int t = 0; t < threads; ++t) {
        if (!store.storeToken(fresh.value().accounts[static_cast<std::size_t>(t)], hex32(t, -1),
                              4102444800)) {
            state.SkipWithError("a token could not be stored");
            return;
        }
    }
    // Handed over as an upload does: the file and, for a store that keeps them, its bytes.
    const std::string record = recordFile();
    const std::optional<std::string> bytes = kzc::server::packedRecord(record);
    kzc::server::UploadedRecord uploaded{record, std::nullopt};
    if (store.keepsRecordBytes() && bytes) uploaded.bytes = *bytes;
    for (auto _ : state) {
        std::atomic<int> failures{0};
        std::mutex mutex;
        std::vector<double> latencies;
        const auto start = Clock::now();
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                for (int i = 0; i < commitsPerThread; ++i) {
                    kzc::server::AnalysisRow row;
                    row.id = hex32(t, i);
                    row.created = 1800000000;
                    row.subjectName = "李明";
                    row.recordFile = row.id + ".kzi";
                    row.resultJson = std::string(6000, 'r');
                    kzc::server::Account after;
                    const auto t0 = Clock::now();
                    if (store.commitAnalysis(hex32(t, i - 1), hex32(t, i), 4102444800, 1800000000, row,
                                             uploaded, after) != kzc::server::CommitRefusal::None) {
                        ++failures;
                        return;
                    }
                    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                    std::lock_guard lock(mutex);
                    latencies.push_back(ms);
                }
            });
        for (auto& w : workers) w.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (failures.load() != 0) {
            state.SkipWithError("a commit failed");
            break;
        }
        std::sort(latencies.begin(), latencies.end());
        const double rate = static_cast<double>(latencies.size()) / seconds;
        if (!postgres) sqliteRates[threads] = rate;
        state.counters["commits_per_s"] = rate;
        state.counters["p50_ms"] = kzc::server_bench::atPercent(latencies, 50);
        state.counters["p99_ms"] = kzc::server_bench::atPercent(latencies, 99);
        if (postgres && sqliteRates.count(threads))
            state.counters["rate_vs_sqlite"] = rate / sqliteRates[threads];
    }
    fresh.value().store.reset();
    fs::remove_all(root);
}
// Both stores with 1, 4 and 8 threads; the short run under the tests takes 4 threads.
void storeConfigurations(benchmark::internal::Benchmark* b) {
    for (int threads : kzc::bench::smokeRun() ? std::vector<int>{4} : std::vector<int>{1, 4, 8})
        for (int postgres : {0, 1}) b->Args({postgres, threads});
}
BENCHMARK(BM_StoreCommit)
    ->ArgNames({"postgres", "threads"})
    ->Apply(storeConfigurations)
    ->Iterations(kzc::bench::iterations(1))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
