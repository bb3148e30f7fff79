// The stores the service benchmarks run on: one durable PostgreSQL cluster for the whole program,
// started on first use and shared by every benchmark, and a fresh store per configuration.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "server/store/store.h"

namespace kzc::server_bench {

// One configuration's store, open, with its accounts' ids in the order they were added.
struct BenchStore {
    std::string address;
    std::unique_ptr<server::Store> store;
    std::vector<std::int64_t> accounts;
};

// Empties `root` and makes a new store for one configuration: a new database in the shared
// cluster, or SQLite in root/data. It holds `count` accounts "<prefix><i>@load.cn" with that
// password hash and a quota of 1000. An error when the cluster cannot run here.
Result<BenchStore> freshStore(bool postgres, const std::filesystem::path& root, const std::string& prefix,
                              int count, const std::string& passHash);
// The shared cluster's folder, which holds its socket; empty before the cluster has started.
std::filesystem::path clusterFolder();
// The shared cluster's postmaster; -1 before the cluster has started.
pid_t databaseServerPid();
// The latency at `percent` of the sorted latencies.
double atPercent(const std::vector<double>& sorted, int percent);

}  // namespace kzc::server_bench
