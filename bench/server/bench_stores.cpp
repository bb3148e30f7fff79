#include "bench_stores.h"

#include <algorithm>

#include "../../tests/server/postgres_cluster.h"
#include "server/store/store_address.h"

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

Result<std::string> freshAddress(bool postgres, const std::filesystem::path& sqliteFolder) {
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

}  // namespace

Result<BenchStore> freshStore(bool postgres, const std::filesystem::path& root, const std::string& prefix,
                              int count, const std::string& passHash) {
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    auto address = freshAddress(postgres, root / "data");
    if (!address) return fail(address.error());
    auto opened = server::openStore(server::parseStoreAddress(address.value()).value());
    if (!opened) return fail(opened.error());
    BenchStore out{address.value(), std::move(opened.value()), {}};
    for (int i = 0; i < count; ++i) {
        server::Account a;
        a.email = prefix + std::to_string(i) + "@load.cn";
        a.passHash = passHash;
        a.centerName = a.centerCode = a.centerType = a.memberName = "bench";
        a.quota = 1000;
        if (auto added = out.store->addAccount(a); !added) return fail(added.error());
        out.accounts.push_back(out.store->accountByEmail(a.email)->id);
    }
    return out;
}

std::filesystem::path clusterFolder() {
    return cluster ? cluster->folder() : std::filesystem::path();
}

pid_t databaseServerPid() {
    return cluster ? cluster->serverPid() : -1;
}

double atPercent(const std::vector<double>& sorted, int percent) {
    const std::size_t at = sorted.size() * static_cast<std::size_t>(percent) / 100;
    return sorted[std::min(sorted.size() - 1, at)];
}

}  // namespace kzc::server_bench
