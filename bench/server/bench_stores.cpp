#include "bench_stores.h"

#include <memory>

#include "../../tests/server/postgres_cluster.h"

namespace kzc::server_bench {
namespace {

std::string why;
std::unique_ptr<server_test::PostgresCluster> cluster;
bool started = false;

server_test::PostgresCluster* sharedCluster() {
    if (!started) {
        started = true;
        cluster = server_test::PostgresCluster::start(true, &why);
    }
    return cluster.get();
}

}  // namespace

Result<std::string> freshStoreAddress(bool postgres, const std::filesystem::path& sqliteFolder) {
    if (!postgres) return "sqlite:" + sqliteFolder.string();
    auto* shared = sharedCluster();
    if (!shared) return fail(why);
    static int databases = 0;
    const std::string address = shared->newDatabase("bench" + std::to_string(++databases));
    // Every configuration starts right after a checkpoint, with the log files it handed back
    // ready to be written over, so that none of them pays for a checkpoint that an earlier one
    // set going (its figures are those of the time between checkpoints).
    shared->checkpoint();
    return address;
}

pid_t databaseServerPid() {
    return cluster ? cluster->serverPid() : -1;
}

}  // namespace kzc::server_bench
