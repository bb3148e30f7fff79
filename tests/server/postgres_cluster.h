// A private PostgreSQL cluster for the tests and benchmarks: initdb and postgres from Debian's
// package, in a temporary folder, listening on a Unix socket in that folder only. PostgreSQL
// refuses to run as root, so under root (as in CI) the cluster runs as the unprivileged user
// "nobody" and its folder is given to that user. The server ends with the process that started
// it, even when that process dies.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kzc::server_test {

class PostgresCluster {
  public:
    // One cluster for the whole test process, started on first use; null when it cannot start,
    // with the reason in `why`.
    static PostgresCluster* shared(std::string* why);
    // Starts a cluster of its own; `durable` keeps fsync on and sizes the server as for production
    // (for figures), the tests leave fsync off. `settingsAfter` ("name=value") override either.
    static std::unique_ptr<PostgresCluster> start(bool durable, std::string* why,
                                                  const std::vector<std::string>& settingsAfter = {});
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    // Creates an empty database and gives its address for --database; with `owner`, that
    // role owns it and the address names it.
    std::string newDatabase(const std::string& name, const std::string& owner = "kzc");
    // Runs a checkpoint and waits for its end.
    void checkpoint();
    // A role that signs in with a password (SCRAM), unlike "kzc", which the socket trusts.
    static constexpr const char* kPasswordRole = "kzc_pw";
    static constexpr const char* kPassword = "pw-7Qe-secret-9";
    std::string address(const std::string& database, const std::string& user = "kzc") const;
    const std::filesystem::path& folder() const { return folder_; }
    const std::filesystem::path& binaries() const { return bin_; }
    // Ends the server at once, every session cut off as in a crash (immediate shutdown).
    void stopServer();
    // Starts it again on the same folder (after crash recovery it answers); false with the reason.
    bool startServer(std::string* why);
    // The postmaster, which starts every other process of the cluster.
    pid_t serverPid() const { return server_; }

  private:
    PostgresCluster() = default;
    std::filesystem::path folder_;
    std::filesystem::path bin_;
    pid_t server_ = -1;
    std::vector<std::string> serverArgs_;
    std::vector<std::string> serverEnvironment_;
};

// When CI is set, a test that needs PostgreSQL or HAProxy and finds it missing fails; elsewhere
// it is skipped.
bool missingComponentsFail();

}  // namespace kzc::server_test

// Sets `cluster` to the shared cluster, or ends the test: it fails where the machine must have
// PostgreSQL (CI) and is skipped elsewhere. A macro, because FAIL and GTEST_SKIP return only from the
// function they stand in.
#define KZC_SHARED_CLUSTER_OR_END(cluster)                                                      \
    do {                                                                                        \
        std::string kzcClusterWhy;                                                              \
        (cluster) = ::kzc::server_test::PostgresCluster::shared(&kzcClusterWhy);                \
        if (!(cluster) && ::kzc::server_test::missingComponentsFail()) FAIL() << kzcClusterWhy; \
        if (!(cluster)) GTEST_SKIP() << kzcClusterWhy;                                          \
    } while (false)
