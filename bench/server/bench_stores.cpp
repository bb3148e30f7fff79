#include "bench_stores.h"

#include <memory>

#include "../../tests/server/postgres_cluster.h"

namespace kzc::server_bench {

Result<std::string> freshStoreAddress(bool postgres, const std::filesystem::path& sqliteFolder) {
    if (!postgres) return "sqlite:" + sqliteFolder.string();
    static std::string why;
    static const std::unique_ptr<server_test::PostgresCluster> cluster =
        server_test::PostgresCluster::start(true, &why);
    if (!cluster) return fail(why);
    static int databases = 0;
    return cluster->newDatabase("bench" + std::to_string(++databases));
}

}  // namespace kzc::server_bench
