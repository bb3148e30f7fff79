// The stores the service benchmarks run on: one durable PostgreSQL cluster for the whole program,
// started on first use and shared by every benchmark, and a fresh store per configuration.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "platform/base/result.h"

namespace kzc::server_bench {

// The address of a new, empty store: a new database in the shared cluster, or SQLite in
// `sqliteFolder`. An error when the cluster cannot run here.
Result<std::string> freshStoreAddress(bool postgres, const std::filesystem::path& sqliteFolder);
// The shared cluster's postmaster; -1 before the cluster has started.
pid_t databaseServerPid();

}  // namespace kzc::server_bench
