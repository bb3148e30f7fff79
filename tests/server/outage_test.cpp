// The service while its database cannot answer: a PostgreSQL server stopped and started again
// under a running service, and a SQLite file whose write lock another process holds. Every
// reply says what happened: 503 with Retry-After while the store is away, the token still good
// afterwards, and no upload stored twice or lost, whatever moment the database went.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/json/json.h"
#include "postgres_cluster.h"
#include "server/secrets.h"
#include "server/service.h"
#include "test_client.h"
#include "test_record.h"

namespace kzc::server_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kEmail = "outage@center.cn";
constexpr const char* kPassword = "store away 5";

json::Json parsedBody(const Reply& r) {
    auto j = json::parse(r.body);
    return j && j->is_object() ? *j : json::Json::object();
}

std::string distinctRecord(std::uint32_t seed) {
    RecordOptions options;
    options.seed = seed;
    return recordFile(options);
}

class OutageTest : public ::testing::Test {
  protected:
    void TearDown() override {
        service.reset();
        std::error_code ec;
        fs::remove_all(dataDir, ec);
    }
    void startService(std::optional<server::StoreAddress> store, int quota) {
        dataDir =
            fs::temp_directory_path() /
            ("kzc-outage-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dataDir);
        server::ServiceOptions options;
        options.dataDir = dataDir;
        options.port = 0;
        options.store = std::move(store);
        auto started = server::Service::start(options);
        ASSERT_TRUE(started.ok()) << started.error();
        service = std::move(started.value());
        server::Account a;
        a.email = kEmail;
        a.passHash = server::hashPassword(kPassword).value();
        a.centerName = "第一检测中心";
        a.centerCode = "C-01";
        a.centerType = "school";
        a.memberName = "王老师";
        a.quota = quota;
        ASSERT_TRUE(service->database().addAccount(a).ok());
    }
    Reply login() {
        return post(service->publicBase() + "member", loginForm(kEmail, kPassword),
                    "application/x-www-form-urlencoded");
    }
    Reply upload(const std::string& token, const std::string& record) {
        return post(service->publicBase() + "request", appUpload(record).body(), Multipart::contentType(),
                    {"api_token: " + token});
    }
    int used() {
        auto account = service->database().accountByEmail(kEmail);
        return account ? account->used : -1;
    }
    static void expectUnavailable(const Reply& r, const char* what) {
        EXPECT_EQ(r.status, 503) << what << ": " << r.body;
        EXPECT_EQ(r.header("Retry-After"), "5") << what;
        const json::Json body = parsedBody(r);
        EXPECT_EQ(body.value("code", 0), 503) << what;
        EXPECT_NE(body.value("msg", std::string()).find("服务暂时不可用"), std::string::npos) << what;
    }

    fs::path dataDir;
    std::unique_ptr<server::Service> service;
};

class PostgresOutageTest : public OutageTest {
  protected:
    void SetUp() override {
        std::string why;
        // A commit is written to the log before it is acknowledged, so it outlives the server's
        // immediate shutdown (the machine does not stop: the log need not reach the disk).
        cluster = PostgresCluster::start(false, &why, {"synchronous_commit=on"});
        if (!cluster && missingComponentsFail()) FAIL() << why;
        if (!cluster) GTEST_SKIP() << why;
        startService(server::parseStoreAddress(cluster->newDatabase("outage")).value(), 1000);
    }
    void TearDown() override {
        OutageTest::TearDown();
        cluster.reset();
    }
    void restart() {
        std::string why;
        ASSERT_TRUE(cluster->startServer(&why)) << why;
    }
    std::unique_ptr<PostgresCluster> cluster;
};

TEST_F(PostgresOutageTest, StoppedDatabaseGives503AndTheTokenOutlivesIt) {
    const std::string token = parsedBody(login()).value("api_token", std::string());
    ASSERT_FALSE(token.empty());
    cluster->stopServer();
    expectUnavailable(login(), "login");
    expectUnavailable(upload(token, distinctRecord(1)), "upload");
    expectUnavailable(get(service->publicBase() + "viewer/0123456789abcdef0123456789abcdef"), "viewer");
    EXPECT_EQ(get(service->publicBase() + "health").status, 503);
    restart();
    // Stale pooled connections are replaced on their first use, unseen by the client.
    Reply after = upload(token, distinctRecord(1));
    ASSERT_EQ(after.status, 200) << after.body;
    EXPECT_EQ(parsedBody(after)["cont_count"], 1);
    EXPECT_EQ(login().status, 200);
    EXPECT_EQ(used(), 1);
}

// Eight operators upload while the database is stopped and started three times. A 503 leaves
// the token good, so each sends the same record again with it until it is taken. At the end
// every record is stored once and charged once, and no reply was anything but 200 or 503.
TEST_F(PostgresOutageTest, UploadsThroughRestartsAreNeitherLostNorChargedTwice) {
    constexpr int kClients = 8;
    constexpr int kPerClient = 6;
    std::vector<std::vector<std::string>> records(kClients);
    for (int c = 0; c < kClients; ++c)
        for (int i = 0; i < kPerClient; ++i)
            records[c].push_back(distinctRecord(static_cast<std::uint32_t>(100 + c * kPerClient + i)));
    std::mutex mutex;
    std::map<long, int> statuses;
    std::set<std::string> acknowledged;  // analysis ids from 200 replies
    std::atomic<int> finished{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c] {
            std::string token = parsedBody(login()).value("api_token", std::string());
            for (const std::string& record : records[c]) {
                for (int attempt = 0; attempt < 200; ++attempt) {
                    Reply r = token.empty() ? Reply{} : upload(token, record);
                    {
                        std::lock_guard lock(mutex);
                        ++statuses[r.status];
                    }
                    if (r.status == 200) {
                        const json::Json j = parsedBody(r);
                        token = j.value("api_token", std::string());
                        const std::string viewer = j.value("viewer_url", std::string());
                        std::lock_guard lock(mutex);
                        acknowledged.insert(viewer.substr(viewer.rfind('/') + 1));
                        break;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    if (token.empty()) token = parsedBody(login()).value("api_token", std::string());
                }
            }
            ++finished;
        });
    for (int round = 0; round < 3 && finished < kClients; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        cluster->stopServer();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        restart();
    }
    for (auto& t : clients) t.join();
    std::map<long, int> unexpected = statuses;
    unexpected.erase(200);
    unexpected.erase(503);
    EXPECT_TRUE(unexpected.empty()) << "a status other than 200 and 503 came back";
    EXPECT_EQ(statuses[200], kClients * kPerClient);
    EXPECT_EQ(acknowledged.size(), static_cast<std::size_t>(kClients * kPerClient));
    EXPECT_EQ(service->database().analysisCount(), kClients * kPerClient);
    EXPECT_EQ(used(), kClients * kPerClient);
    for (const std::string& id : acknowledged) EXPECT_TRUE(service->database().record(id).has_value()) << id;
    RecordProperty("replies_503", statuses[503]);
}

class SqliteOutageTest : public OutageTest {
  protected:
    void SetUp() override { startService(std::nullopt, 5); }
};

// Another process holds the file's write lock past the busy timeout: the upload cannot commit,
// says so, and goes through with the same token once the lock is gone.
TEST_F(SqliteOutageTest, LockedFileGives503AndTheTokenOutlivesIt) {
    const std::string token = parsedBody(login()).value("api_token", std::string());
    ASSERT_FALSE(token.empty());
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((dataDir / "service.db").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    expectUnavailable(upload(token, distinctRecord(1)), "upload");
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(service->database().analysisCount(), 0);
    EXPECT_EQ(used(), 0);
    Reply after = upload(token, distinctRecord(1));
    ASSERT_EQ(after.status, 200) << after.body;
    EXPECT_EQ(parsedBody(after)["cont_count"], 1);
}

}  // namespace
}  // namespace kzc::server_test
