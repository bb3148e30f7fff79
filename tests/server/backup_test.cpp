// `kzc-service backup` and `restore`, run as programs, for both kinds of store: a backup taken
// while the service runs, restored into a new store, holds every account and every record.

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/json/json.h"
#include "postgres_cluster.h"
#include "server/api/secrets.h"
#include "server/service.h"
#include "service_process.h"
#include "test_client.h"
#include "test_record.h"

namespace kzc::server_test {
namespace {

namespace fs = std::filesystem;

// Gives an empty string when the body is not JSON or the field is absent or not a string. A failed
// login therefore yields an empty token instead of an exception, and the upload's status check
// comes after it.
std::string field(const Reply& r, const char* name) {
    auto j = json::parse(r.body);
    return j && j->contains(name) && (*j)[name].is_string() ? (*j)[name].get<std::string>() : std::string();
}

// Runs the same steps once for each kind of store. The parameter is part of the folder name, so
// the two instances do not share files, and SetUp clears what an aborted run left behind.
class BackupTest : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("kzc-backup-" + std::string(GetParam()));
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // A new, empty store of this test's kind.
    std::string newStore(const std::string& name) {
        // For SQLite the address is just a path under root. For PostgreSQL the name is not used: a
        // new database is made in the shared cluster. An empty result means there is no cluster;
        // the test then skips, after a recorded failure if missing components count as one.
        if (std::string(GetParam()) == "sqlite") return "sqlite:" + (root / name).string();
        std::string why;
        PostgresCluster* cluster = PostgresCluster::shared(&why);
        if (!cluster) {
            if (missingComponentsFail()) ADD_FAILURE() << why;
            return {};
        }
        // Source and target live in the same cluster, so the counter gives them different names:
        // "backup1", then "backup2".
        static int databases = 0;
        return cluster->newDatabase("backup" + std::to_string(++databases));
    }
    fs::path root;
};

TEST_P(BackupTest, ARestoredBackupHoldsEveryAccountAndRecord) {
    const std::string source = newStore("source");
    if (source.empty()) GTEST_SKIP() << "PostgreSQL is not installed";
    server::ServiceOptions options;
    // With SQLite the service's data folder is the store's own folder, the one newStore("source")
    // named. With PostgreSQL the store is elsewhere and the service gets a separate folder.
    options.dataDir = root / (std::string(GetParam()) == "sqlite" ? "source" : "spool");
    options.store = server::parseStoreAddress(source).value();
    options.port = 0;
    auto service = server::Service::start(options);
    ASSERT_TRUE(service.ok()) << service.error();
    for (const char* email : {"a@backup.cn", "b@backup.cn"}) {
        server::Account a;
        a.email = email;
        a.passHash = server::hashPassword("backup pass 1").value();
        a.centerName = "备份中心";
        a.centerCode = "B-01";
        a.centerType = "school";
        a.memberName = "钱老师";
        a.quota = 5;
        ASSERT_TRUE(service.value()->database().addAccount(a).ok());
    }
    const std::string base = service.value()->publicBase();
    std::vector<std::pair<std::string, std::string>> uploaded;  // analysis id, record
    // One upload per account. The seeds 40 and 41 are meant to give different records, so that a
    // mix-up between the two would show in the comparison after the restore.
    for (int i = 0; i < 2; ++i) {
        const std::string t =
            field(post(base + "member", loginForm(i == 0 ? "a@backup.cn" : "b@backup.cn", "backup pass 1"),
                       "application/x-www-form-urlencoded"),
                  "api_token");
        RecordOptions o;
        o.seed = static_cast<std::uint32_t>(40 + i);
        const std::string record = recordFile(o);
        Reply r =
            post(base + "request", appUpload(record).body(), Multipart::contentType(), {"api_token: " + t});
        ASSERT_EQ(r.status, 200) << r.body;
        const std::string viewer = field(r, "viewer_url");
        // The analysis id is what follows the last '/' of the viewer address; the restored record
        // is looked up by it.
        uploaded.emplace_back(viewer.substr(viewer.rfind('/') + 1), record);
    }

    // Taken while the service runs.
    const fs::path out = root / "backup";
    // The backup runs as a second process on the store that the service in this process still has
    // open.
    Outcome backup = runService("backup --database '" + source + "' " + out.string());
    ASSERT_EQ(backup.exitCode, 0) << backup.output;
    // Stops the service, so everything from here on works without it, including the second backup
    // into the same folder.
    service.value().reset();
    EXPECT_EQ(runService("backup --database '" + source + "' " + out.string()).exitCode, 1)
        << "a backup never writes into a folder that holds one";

    const std::string target = newStore("target");
    Outcome restore = runService("restore --database '" + target + "' " + out.string());
    ASSERT_EQ(restore.exitCode, 0) << restore.output;
    // Opened directly, without a service on top, so the checks see what the restore itself wrote.
    auto restored = server::openStore(server::parseStoreAddress(target).value());
    ASSERT_TRUE(restored.ok()) << restored.error();
    const auto accounts = restored.value()->accounts().value();
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts[0].email, "a@backup.cn");
    // Each account sent one record, so a count of 1 shows that the used quota is carried over as
    // well. The index relies on accounts() listing a@ before b@.
    EXPECT_EQ(accounts[1].used, 1);
    EXPECT_EQ(restored.value()->analysisCount(), 2);
    for (const auto& [id, record] : uploaded)
        EXPECT_EQ(restored.value()->record(id).optional(), record) << id;

    // A store that holds data is never restored over.
    Outcome again = runService("restore --database '" + target + "' " + out.string());
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.output.find("already holds a store"), std::string::npos) << again.output;
    // Still 2: the refused restore neither doubled the analyses, which would give 4, nor emptied
    // the store.
    EXPECT_EQ(restored.value()->analysisCount(), 2);
}

// BackupTest compares the parameter with "sqlite" and treats anything else as PostgreSQL.
INSTANTIATE_TEST_SUITE_P(BothStores, BackupTest, ::testing::Values("sqlite", "postgresql"));

}  // namespace
}  // namespace kzc::server_test
