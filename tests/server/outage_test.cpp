// The service while its database cannot answer: a PostgreSQL server stopped and started again
// under a running service, and a SQLite file whose write lock another process holds. Every
// reply says what happened: 503 with Retry-After while the store is away, the token still good
// afterwards, and no upload stored twice or lost, whatever moment the database went.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/json/json.h"
#include "postgres_cluster.h"
#include "server/service.h"
#include "test_account.h"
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

// Between the service and the database, on a Unix socket of its own: passes the protocol's
// messages through, and when armed breaks both connections at a COMMIT, either before the
// server has it (the transaction is rolled back) or after the server has done it, before the
// service hears so. The two cases a broken COMMIT can be.
class CommitCutter {
  public:
    enum class Cut { None, BeforeCommit, AfterCommit };
    CommitCutter(const fs::path& folder, const fs::path& serverSocket) : server_(serverSocket) {
        fs::create_directories(folder);
        const fs::path path = folder / ".s.PGSQL.5432";
        fs::remove(path);
        listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_, 64);
        accepter_ = std::thread([this] {
            while (true) {
                const int client = ::accept(listen_, nullptr, nullptr);
                if (client < 0) return;
                const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_un to{};
                to.sun_family = AF_UNIX;
                std::snprintf(to.sun_path, sizeof to.sun_path, "%s", server_.c_str());
                if (::connect(server, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
                    ::close(client);
                    ::close(server);
                    continue;
                }
                std::lock_guard lock(mutex_);
                pipes_.emplace_back([this, client, server] { pass(client, server, true); });
                pipes_.emplace_back([this, client, server] { pass(server, client, false); });
            }
        });
    }
    ~CommitCutter() {
        ::shutdown(listen_, SHUT_RDWR);
        ::close(listen_);
        accepter_.join();
        std::lock_guard lock(mutex_);
        for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
        for (auto& t : pipes_) t.join();
        for (int fd : open_) ::close(fd);
    }
    void arm(Cut cut) { cut_ = cut; }
    bool fired() const { return fired_; }

  private:
    static bool readAll(int fd, char* into, std::size_t n) {
        while (n > 0) {
            const ssize_t got = ::recv(fd, into, n, 0);
            if (got <= 0) return false;
            into += got;
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }
    // Message by message: a type byte and a 4-byte length that counts itself; the client's
    // first message (the startup) has no type byte.
    void pass(int from, int to, bool fromClient) {
        {
            std::lock_guard lock(mutex_);
            open_.push_back(from);
        }
        bool first = fromClient;
        while (true) {
            std::string message(first ? 4 : 5, '\0');
            if (!readAll(from, message.data(), message.size())) break;
            const unsigned char* l = reinterpret_cast<const unsigned char*>(message.data()) + (first ? 0 : 1);
            const std::size_t length = (std::size_t{l[0]} << 24) | (l[1] << 16) | (l[2] << 8) | l[3];
            std::string body(length - 4, '\0');
            if (!readAll(from, body.data(), body.size())) break;
            // The client sends COMMIT as a simple query ('Q', its text) or, in a pipeline, as an
            // unnamed statement ('P': an empty name, then its text); the server completes it ('C').
            const char type = first ? '\0' : message[0];
            const bool commit = fromClient
                                    ? (type == 'Q' && body.rfind("COMMIT", 0) == 0) ||
                                          (type == 'P' && body.rfind(std::string("\0COMMIT", 7), 0) == 0)
                                    : type == 'C' && body.rfind("COMMIT", 0) == 0;
            const Cut wanted = fromClient ? Cut::BeforeCommit : Cut::AfterCommit;
            Cut armed = wanted;
            if (commit && cut_.compare_exchange_strong(armed, Cut::None)) {
                fired_ = true;
                ::shutdown(from, SHUT_RDWR);
                ::shutdown(to, SHUT_RDWR);
                break;
            }
            message += body;
            if (::send(to, message.data(), message.size(), MSG_NOSIGNAL) < 0) break;
            first = false;
        }
        ::shutdown(to, SHUT_RDWR);
    }
    fs::path server_;
    int listen_ = -1;
    std::atomic<Cut> cut_{Cut::None};
    std::atomic<bool> fired_{false};
    std::thread accepter_;
    std::mutex mutex_;
    std::vector<std::thread> pipes_;
    std::vector<int> open_;
};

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
        ASSERT_TRUE(service->database().addAccount(centreAccount(kEmail, kPassword, quota)).ok());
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

// With the database away, no question to the store is answered as if it had found nothing, and
// no clean-up as if it were done; with it back, what is not there is "none", not a failure.
TEST_F(PostgresOutageTest, LookupsAndCleanUpsSayTheDatabaseFailed) {
    server::Store& db = service->database();
    const std::string unknown = "0123456789abcdef0123456789abcdef";
    auto everyCall = [&](bool away) {
        const std::string state = away ? "database stopped" : "database up";
        auto expectLookup = [&](const auto& found, const char* what) {
            EXPECT_EQ(found.failed(), away) << what << ", " << state;
            EXPECT_FALSE(found.has_value()) << what << ", " << state;
        };
        expectLookup(db.accountTimeZone(987654), "time zone of an unknown account");
        expectLookup(db.record(unknown), "record of an unknown analysis");
        expectLookup(db.analysis(unknown), "unknown analysis");
        expectLookup(db.viewerLink(unknown), "unknown viewer address");
        expectLookup(db.accountBySession("no such session", 1800000000), "unknown session");
        auto expectAnswer = [&](const auto& answer, const char* what) {
            EXPECT_EQ(answer.ok(), !away) << what << ", " << state;
            if (answer.ok()) {
                EXPECT_TRUE(answer.value().empty()) << what << ", " << state;
            }
        };
        expectAnswer(db.analysesOfCenter("C-none", 10), "analyses of a centre without any");
        expectAnswer(db.newestViewerLinks({unknown}), "viewer addresses of an unknown analysis");
        const auto accounts = db.accounts();
        EXPECT_EQ(accounts.ok(), !away) << "accounts, " << state;
        const auto until = db.throttledUntil("email:none", "address:none");
        EXPECT_EQ(until.ok(), !away) << "throttle, " << state;
        if (until.ok()) {
            EXPECT_EQ(until.value(), 0);
        }
        EXPECT_EQ(db.dropSession("no such session").ok(), !away) << "session drop, " << state;
        EXPECT_EQ(db.dropExpired(1800000000).ok(), !away) << "expiry clean-up, " << state;
        EXPECT_EQ(db.dropThrottle("email:none").ok(), !away) << "throttle drop, " << state;
        EXPECT_EQ(db.forgetThrottle(1800000000, 1700000000).ok(), !away) << "throttle clean-up, " << state;
    };
    everyCall(false);
    cluster->stopServer();
    everyCall(true);
    restart();
    everyCall(false);
}

// A pooled connection that last served before a restart: the commit it is taken for goes to a new
// session, not to the old one's end (a commit is never sent twice, so it must not meet it).
TEST_F(PostgresOutageTest, ACommitOnAConnectionFromBeforeARestartGoesThrough) {
    const std::string token = parsedBody(login()).value("api_token", std::string());
    ASSERT_FALSE(token.empty());
    cluster->stopServer();
    restart();
    server::AnalysisRow row;
    row.id = std::string(32, 'c');
    row.created = server::unixNow();
    row.recordFile = row.id + ".kzi";
    row.resultJson = "{}";
    server::Account after;
    EXPECT_EQ(service->database().commitAnalysis(server::tokenDigest(token), server::tokenDigest("next"),
                                                 server::unixNow() + 3600, server::unixNow(), row,
                                                 {"record", std::nullopt}, after),
              server::CommitRefusal::None);
    EXPECT_EQ(after.used, 1);
}

// Signing out of the list page while the database is away: the session could not be dropped, so
// the member hears so instead of a sign-out that did not happen, and the session still works
// once the database is back (it is dropped when they sign out again).
TEST_F(PostgresOutageTest, ASignOutTheStoreDidNotDoIsNotShownAsDone) {
    const std::string base = service->publicBase();
    Reply signIn = post(base + "list", loginForm(kEmail, kPassword), "application/x-www-form-urlencoded");
    ASSERT_EQ(signIn.status, 303) << signIn.body;
    const std::string setCookie = signIn.header("Set-Cookie");
    const std::string cookie = "Cookie: " + setCookie.substr(0, setCookie.find(';'));
    cluster->stopServer();
    Reply out = post(base + "list", "mode=logout", "application/x-www-form-urlencoded", {cookie});
    expectUnavailable(out, "sign-out");
    EXPECT_EQ(out.header("Set-Cookie"), "") << "the browser keeps the session it still has";
    restart();
    Reply list = get(base + "list", {cookie});
    ASSERT_EQ(list.status, 200);
    EXPECT_EQ(list.body.find("type=\"password\""), std::string::npos) << "still signed in";
    EXPECT_EQ(post(base + "list", "mode=logout", "application/x-www-form-urlencoded", {cookie}).status, 303);
    EXPECT_NE(get(base + "list", {cookie}).body.find("type=\"password\""), std::string::npos);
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
                    if (token.empty()) {
                        // The login itself got 503: a moment later, again.
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                        token = parsedBody(login()).value("api_token", std::string());
                        continue;
                    }
                    Reply r = upload(token, record);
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
    for (const auto& [status, count] : unexpected)
        ADD_FAILURE() << count << " replies with status " << status;
    EXPECT_EQ(statuses[200], kClients * kPerClient);
    EXPECT_EQ(acknowledged.size(), static_cast<std::size_t>(kClients * kPerClient));
    EXPECT_EQ(service->database().analysisCount(), kClients * kPerClient);
    EXPECT_EQ(used(), kClients * kPerClient);
    for (const std::string& id : acknowledged) EXPECT_TRUE(service->database().record(id).has_value()) << id;
    RecordProperty("replies_503", statuses[503]);
}

class CommitCutTest : public OutageTest {
  protected:
    void SetUp() override {
        std::string why;
        cluster = PostgresCluster::start(false, &why, {"synchronous_commit=on"});
        if (!cluster && missingComponentsFail()) FAIL() << why;
        if (!cluster) GTEST_SKIP() << why;
        cluster->newDatabase("cut");
        const fs::path through = cluster->folder() / "cutter";
        cutter = std::make_unique<CommitCutter>(through, cluster->folder() / ".s.PGSQL.5432");
        startService(
            server::parseStoreAddress("postgresql:///cut?host=" + through.string() + "&user=kzc").value(),
            10);
    }
    void TearDown() override {
        OutageTest::TearDown();
        cutter.reset();
        cluster.reset();
    }
    std::unique_ptr<PostgresCluster> cluster;
    std::unique_ptr<CommitCutter> cutter;
};

// The connection breaks during COMMIT. Done by the server: the reply is the analysis as usual,
// the token spent. Not done: 503, nothing stored or charged, and the token still good.
TEST_F(CommitCutTest, ABrokenCommitIsResolvedBeforeTheReply) {
    const std::string token = parsedBody(login()).value("api_token", std::string());
    ASSERT_FALSE(token.empty());
    cutter->arm(CommitCutter::Cut::AfterCommit);
    Reply done = upload(token, distinctRecord(1));
    EXPECT_TRUE(cutter->fired());
    ASSERT_EQ(done.status, 200) << done.body;
    EXPECT_EQ(parsedBody(done)["cont_count"], 1);
    EXPECT_EQ(service->database().analysisCount(), 1);
    EXPECT_EQ(upload(token, distinctRecord(2)).status, 401) << "the commit spent it";
    const std::string next = parsedBody(done).value("api_token", std::string());

    cutter->arm(CommitCutter::Cut::BeforeCommit);
    Reply undone = upload(next, distinctRecord(2));
    EXPECT_TRUE(cutter->fired());
    expectUnavailable(undone, "commit never reached the server");
    EXPECT_EQ(service->database().analysisCount(), 1);
    EXPECT_EQ(used(), 1);
    Reply again = upload(next, distinctRecord(2));
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(parsedBody(again)["cont_count"], 2);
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
