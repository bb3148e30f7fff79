// Two instances of the service on one PostgreSQL database: what one grants, the other honours,
// and the rules that span requests (a token used once, a centre's quota) hold across both,
// also through HAProxy and with one instance killed during a burst of uploads.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "balancer.h"
#include "platform/json/json.h"
#include "postgres_cluster.h"
#include "raw_client.h"
#include "server/service.h"
#include "service_process.h"
#include "test_account.h"
#include "test_client.h"
#include "test_record.h"

namespace kzc::server_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kEmail = "centre@network.cn";
constexpr const char* kPassword = "two instances 9";

// A reply that is not JSON, lacks the field or holds something other than a string there gives an
// empty string, which callers take as a failure.
std::string field(const Reply& r, const char* name) {
    auto j = json::parse(r.body);
    return j && j->contains(name) && (*j)[name].is_string() ? (*j)[name].get<std::string>() : std::string();
}

class InstancesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KZC_SHARED_CLUSTER_OR_END(cluster);
        static int databases = 0;
        database = cluster->newDatabase("instances" + std::to_string(++databases));
        root =
            fs::temp_directory_path() /
            ("kzc-instances-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root);
    }
    void TearDown() override {
        instances.clear();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // An instance in this process; `quota` for the account the first one adds.
    void startInstances(int count, int quota) {
        for (int i = 0; i < count; ++i) {
            server::ServiceOptions options;
            options.dataDir = root / ("instance" + std::to_string(i));
            options.store = server::parseStoreAddress(database).value();
            options.port = 0;
            options.throttleSeconds = [this] { return clockSeconds.load(); };
            auto started = server::Service::start(options);
            ASSERT_TRUE(started.ok()) << started.error();
            instances.push_back(std::move(started.value()));
        }
        ASSERT_NO_FATAL_FAILURE(addAccount(quota));
    }
    void addAccount(int quota) {
        auto store = server::openStore(server::parseStoreAddress(database).value());
        ASSERT_TRUE(store.ok()) << store.error();
        server::Account a = centreAccount(kEmail, kPassword, quota);
        a.centerName = "网络中心";
        a.centerCode = "N-01";
        a.memberName = "赵老师";
        ASSERT_TRUE(store.value()->addAccount(a).ok());
    }
    std::string base(std::size_t i) const { return instances[i % instances.size()]->publicBase(); }
    std::string token(std::size_t i) {
        return field(
            post(base(i) + "member", loginForm(kEmail, kPassword), "application/x-www-form-urlencoded"),
            "api_token");
    }
    Reply signIn(std::size_t i, const std::string& password) {
        return post(base(i) + "member", loginForm(kEmail, password), "application/x-www-form-urlencoded");
    }
    Reply upload(const std::string& at, const std::string& apiToken, const std::string& content = {}) {
        return post(at + "request", content.empty() ? body : content, Multipart::contentType(),
                    {"api_token: " + apiToken});
    }
    // An upload of a record of its own: the same record again would be answered from the store.
    static std::string bodyOf(int n) {
        return appUpload(recordFile({.seed = static_cast<std::uint32_t>(1000 + n)})).body();
    }
    // The statuses of uploads sent all at once, one per token, spread over the instances; with
    // `distinct`, each of its own record.
    std::multiset<long> race(const std::vector<std::string>& tokens, int round, bool distinct) {
        std::multiset<long> statuses;
        std::mutex mutex;
        std::vector<std::string> bodies;
        for (std::size_t i = 0; i < tokens.size(); ++i)
            bodies.push_back(bodyOf(distinct ? round * 100 + static_cast<int>(i) : round * 100));
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < tokens.size(); ++i)
            threads.emplace_back([&, i] {
                const long status = upload(base(i), tokens[i], bodies[i]).status;
                std::lock_guard lock(mutex);
                statuses.insert(status);
            });
        for (auto& t : threads) t.join();
        return statuses;
    }

    // Stays with PostgresCluster, and the fixture does not release it.
    PostgresCluster* cluster = nullptr;
    // The sign-in throttle's clock, one for every instance, moved on by hand.
    std::atomic<double> clockSeconds{5000};
    std::string database;
    fs::path root;
    // Declared after the clock, so it is destroyed before the clock that the services' throttle
    // reads.
    std::vector<std::unique_ptr<server::Service>> instances;
    // Built once and then only read, so many threads can send it at the same time.
    const std::string body = appUpload(recordFile()).body();
};

TEST_F(InstancesTest, WhatOneInstanceGrantsTheOtherHonoursOnce) {
    ASSERT_NO_FATAL_FAILURE(startInstances(2, 10));
    for (std::size_t i = 0; i < 2; ++i) {
        Reply health = get(base(i) + "health");
        EXPECT_EQ(health.status, 200) << i;
        EXPECT_EQ(field(health, "msg"), "ok");
    }
    const std::string first = token(0);
    Reply onB = upload(base(1), first);
    ASSERT_EQ(onB.status, 200) << onB.body;
    EXPECT_EQ(upload(base(0), first).status, 401) << "a used token is refused everywhere";
    const std::string next = field(onB, "api_token");
    EXPECT_EQ(upload(base(0), next).status, 200);
    // The viewer address and the stored record, on the instance that did not take the upload.
    const std::string viewer = field(onB, "viewer_url");
    const std::string id = viewer.substr(viewer.rfind('/') + 1);
    EXPECT_EQ(get(base(0) + "viewer/" + id).status, 200);
    EXPECT_EQ(instances[0]->database().record(id).optional(), recordFile());
    // A list page session made on one instance is good on the other.
    Reply signIn = post(base(0) + "list", loginForm(kEmail, kPassword), "application/x-www-form-urlencoded");
    std::string cookie = signIn.header("Set-Cookie");
    cookie = cookie.substr(0, cookie.find(';'));
    ASSERT_FALSE(cookie.empty());
    Reply list = get(base(1) + "list", {"Cookie: " + cookie});
    EXPECT_EQ(list.status, 200);
    EXPECT_NE(list.body.find(id), std::string::npos);
}

TEST_F(InstancesTest, OneTokenRacedOverTwoInstancesGivesOneAnalysis) {
    ASSERT_NO_FATAL_FAILURE(startInstances(2, 100));
    for (int round = 0; round < 3; ++round) {
        const std::string t = token(static_cast<std::size_t>(round));
        const auto statuses = race(std::vector<std::string>(8, t), round, false);
        EXPECT_EQ(statuses.count(200), 1u) << "round " << round;
        EXPECT_EQ(statuses.count(401), 7u) << "round " << round;
    }
    EXPECT_EQ(instances[1]->database().analysisCount(), 3);
}

TEST_F(InstancesTest, ACentresQuotaHoldsAcrossInstances) {
    ASSERT_NO_FATAL_FAILURE(startInstances(2, 3));
    std::vector<std::string> tokens;
    for (std::size_t i = 0; i < 8; ++i) tokens.push_back(token(i));
    const auto statuses = race(tokens, 0, true);
    EXPECT_EQ(statuses.count(200), 3u);
    EXPECT_EQ(statuses.count(403), 5u);
    EXPECT_EQ(instances[0]->database().accountByEmail(kEmail)->used, 3);
    EXPECT_EQ(instances[1]->database().analysisCount(), 3);
}

TEST_F(InstancesTest, FailedSignInsOnEitherInstanceCountTogether) {
    ASSERT_NO_FATAL_FAILURE(startInstances(2, 10));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(signIn(0, "wrong").status, 401) << i;
    for (int i = 0; i < 2; ++i) EXPECT_EQ(signIn(1, "wrong").status, 401) << i;
    for (std::size_t i = 0; i < 2; ++i) {
        Reply held = signIn(i, kPassword);
        EXPECT_EQ(held.status, 429) << "instance " << i;
        EXPECT_EQ(held.header("Retry-After"), "1") << "instance " << i;
    }
    // Failures counted at the same moment on both instances all count: the wait doubles once
    // for every one of them.
    clockSeconds = clockSeconds + 1.5;
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            if (signIn(i, "wrong again").status == 401) ++refused;
        });
    for (auto& t : threads) t.join();
    ASSERT_GE(refused.load(), 1);
    const std::string wait = std::to_string(1 << refused.load());
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(signIn(i, kPassword).header("Retry-After"), wait) << i;
    clockSeconds = clockSeconds + std::stod(wait) + 0.5;
    EXPECT_EQ(signIn(1, kPassword).status, 200);
    // The good password cleared the count on both.
    EXPECT_EQ(signIn(0, "one more").status, 401);
    EXPECT_EQ(signIn(0, kPassword).status, 200);
}

TEST_F(InstancesTest, HealthFollowsTheDatabase) {
    std::string why;
    // A cluster of its own, because this test stops the database and the shared one serves the
    // other tests.
    auto own = PostgresCluster::start(false, &why);
    ASSERT_TRUE(own) << why;
    server::ServiceOptions options;
    options.dataDir = root / "alone";
    options.store = server::parseStoreAddress(own->newDatabase("health")).value();
    options.port = 0;
    auto service = server::Service::start(options);
    ASSERT_TRUE(service.ok()) << service.error();
    const std::string at = service.value()->publicBase();
    EXPECT_EQ(get(at + "health").status, 200);
    own.reset();  // the database stops
    Reply down = get(at + "health", {}, 10);
    EXPECT_EQ(down.status, 503);
    EXPECT_EQ(field(down, "msg"), "数据库无响应");
    // The database is still down, yet a wrong method gets 405 and not 503: the method is refused
    // whatever the state of the database.
    EXPECT_EQ(post(at + "health", "", "text/plain").status, 405);
}

// Instances as programs behind HAProxy.
class BalancedTest : public InstancesTest {
  protected:
    void SetUp() override {
        InstancesTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::string why;
        if (!balancerInstalled(&why) && missingComponentsFail()) FAIL() << why;
        if (!balancerInstalled(&why)) GTEST_SKIP() << why;
    }
    // Fails the test, with the reason, when an instance or the balancer does not come up; the
    // test then stops (ASSERT_NO_FATAL_FAILURE) before it reaches for either.
    void startBehindBalancer(int count) {
        ASSERT_NO_FATAL_FAILURE(addAccount(1000));
        for (int i = 0; i < count; ++i) {
            const fs::path folder = root / ("process" + std::to_string(i));
            fs::create_directories(folder);
            std::vector<std::string> extra{"--database", database};
            extra.insert(extra.end(), kBehindBalancer.begin(), kBehindBalancer.end());
            std::string why;
            auto p = ServiceProcess::start(folder, root / "service.log", extra, 0, &why);
            ASSERT_TRUE(p) << "instance " << i << ": " << why;
            processes.push_back(std::move(p));
        }
        std::vector<std::uint16_t> ports;
        for (const auto& p : processes) ports.push_back(portOf(p->base()));
        std::string why;
        balancer = Balancer::start(ports, root / "balancer", &why);
        ASSERT_TRUE(balancer) << why;
    }
    void TearDown() override {
        balancer.reset();
        processes.clear();
        InstancesTest::TearDown();
    }
    std::vector<std::unique_ptr<ServiceProcess>> processes;
    std::unique_ptr<Balancer> balancer;
};

TEST_F(BalancedTest, TheAppsRoadThroughTheBalancer) {
    ASSERT_NO_FATAL_FAILURE(startBehindBalancer(2));
    const std::string front = balancer->base();
    EXPECT_EQ(get(front + "health").status, 200);
    std::string t =
        field(post(front + "member", loginForm(kEmail, kPassword), "application/x-www-form-urlencoded"),
              "api_token");
    for (int i = 0; i < 4; ++i) {
        Reply r = upload(front, t, bodyOf(i));
        ASSERT_EQ(r.status, 200) << r.body;
        t = field(r, "api_token");
        EXPECT_EQ(
            get(field(r, "viewer_url").replace(0, field(r, "viewer_url").find("viewer/"), front)).status,
            200);
    }
    // Bodies over the limit are refused at the balancer, in JSON.
    Reply tooLarge = post(front + "request", std::string(16u * 1024u * 1024u + 1, 'x'),
                          Multipart::contentType(), {"api_token: " + t});
    EXPECT_EQ(tooLarge.status, 413);
    EXPECT_EQ(field(tooLarge, "msg"), "请求内容过大");
}

TEST_F(BalancedTest, KillingAnInstanceDuringABurstLosesNoAcknowledgedUpload) {
    ASSERT_NO_FATAL_FAILURE(startBehindBalancer(2));
    const std::string front = balancer->base();
    std::mutex mutex;
    std::set<std::string> acknowledged;
    std::atomic<int> answered{0}, failed{0}, sent{0};
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    std::vector<std::thread> clients;
    for (int c = 0; c < 8; ++c)
        clients.emplace_back([&] {
            std::string t;
            while (std::chrono::steady_clock::now() < until) {
                if (t.empty())
                    t = field(post(front + "member", loginForm(kEmail, kPassword),
                                   "application/x-www-form-urlencoded", {}, 10),
                              "api_token");
                if (t.empty()) continue;
                Reply r = post(front + "request", bodyOf(++sent), Multipart::contentType(),
                               {"api_token: " + t}, 10);
                if (r.status == 200) {
                    ++answered;
                    t = field(r, "api_token");
                    const std::string viewer = field(r, "viewer_url");
                    std::lock_guard lock(mutex);
                    acknowledged.insert(viewer.substr(viewer.rfind('/') + 1));
                } else {
                    // A connection error or a balancer's 5xx: the client logs in again and retries.
                    ++failed;
                    t.clear();
                }
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    processes[0]->kill();
    for (auto& t : clients) t.join();
    EXPECT_GT(answered.load(), 0);
    auto store = server::openStore(server::parseStoreAddress(database).value());
    ASSERT_TRUE(store.ok()) << store.error();
    for (const std::string& id : acknowledged) EXPECT_TRUE(store.value()->record(id).has_value()) << id;
    EXPECT_GE(store.value()->analysisCount(), static_cast<int>(acknowledged.size()));
    // The balancer has taken the dead instance out: the next uploads all succeed.
    std::string t =
        field(post(front + "member", loginForm(kEmail, kPassword), "application/x-www-form-urlencoded"),
              "api_token");
    for (int i = 0; i < 3; ++i) {
        Reply r = upload(front, t, bodyOf(-1 - i));
        EXPECT_EQ(r.status, 200) << r.body;
        t = field(r, "api_token");
    }
}

std::string readAll(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(BalancedTest, FailedSignInsFromOneClientLockOutThatClientOnly) {
    ASSERT_NO_FATAL_FAILURE(startBehindBalancer(2));
    const std::string front = balancer->base();
    const char* form = "application/x-www-form-urlencoded";
    // Guesses at many e-mails from one machine, spread over both instances by the balancer.
    // Past the 20th each further failure doubles the wait; a few more make sure the address is
    // still held when the right password comes, however slowly the guesses went.
    int failures = 0;
    for (int i = 0; i < 24; ++i) {
        const long got = postFrom("127.0.0.2", front + "member",
                                  loginForm("guess" + std::to_string(i) + "@network.cn", "x"), form)
                             .status;
        EXPECT_TRUE(got == 401 || (got == 429 && i >= 20)) << i << ": " << got;
        failures += got == 401;
    }
    EXPECT_GE(failures, 20);
    Reply held = postFrom("127.0.0.2", front + "member", loginForm(kEmail, kPassword), form);
    EXPECT_EQ(held.status, 429);
    EXPECT_FALSE(held.header("Retry-After").empty());
    // Another machine behind the same balancer signs in.
    EXPECT_EQ(postFrom("127.0.0.3", front + "member", loginForm(kEmail, kPassword), form).status, 200);
    const std::string log = readAll(root / "service.log");
    EXPECT_NE(log.find("from 127.0.0.2: no such account"), std::string::npos);
    EXPECT_NE(log.find("from 127.0.0.3"), std::string::npos);
    EXPECT_EQ(log.find("from 127.0.0.1: no such account"), std::string::npos);
}

TEST_F(BalancedTest, AnInstanceTakesAddressesFromTheBalancerOnly) {
    ASSERT_NO_FATAL_FAILURE(startBehindBalancer(1));
    const std::uint16_t instance = portOf(processes[0]->base());
    const std::string health = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // Another machine that forges a header, straight to the instance: a bad request.
    {
        RawClient forger("127.0.0.2", instance);
        ASSERT_TRUE(forger.connected());
        forger.send("PROXY TCP4 192.0.2.7 127.0.0.1 5555 8600\r\n" + health);
        std::string reply;
        EXPECT_TRUE(forger.closedBy(Clock::now() + std::chrono::seconds(5), &reply));
        EXPECT_EQ(reply.rfind("HTTP/1.1 400 ", 0), 0u) << reply;
    }
    // The balancer's own address without a header: closed unanswered.
    {
        RawClient bare("127.0.0.1", instance);
        ASSERT_TRUE(bare.connected());
        bare.send(health);
        std::string reply;
        EXPECT_TRUE(bare.closedBy(Clock::now() + std::chrono::seconds(5), &reply));
        EXPECT_EQ(reply, "");
    }
    // Through the balancer, health checks included, all is well.
    EXPECT_EQ(get(balancer->base() + "health").status, 200);
    const std::string log = readAll(root / "service.log");
    EXPECT_NE(log.find("PROXY header from 127.0.0.2, which is not a listed balancer, refused"),
              std::string::npos);
    EXPECT_NE(log.find("connection from balancer 127.0.0.1 refused: no valid PROXY header"),
              std::string::npos);
    EXPECT_EQ(log.find("192.0.2.7"), std::string::npos);
}

// The fixtures above retry on a port taken between the moment it was found free and the moment
// their server binds it; that needs the failure to say so, where every other failure ends the test
// with its reason.
TEST(PortCollision, AServerThatFindsItsPortTakenSaysSo) {
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::uint16_t taken = ntohs(address.sin_port);
    const fs::path root = fs::temp_directory_path() / "kzc-port-collision";
    fs::remove_all(root);
    fs::create_directories(root / "service");

    std::string why;
    auto service = ServiceProcess::start(root / "service", root / "service.log",
                                         {"--listen", "127.0.0.1:" + std::to_string(taken)}, 0, &why);
    EXPECT_FALSE(service);
    EXPECT_TRUE(addressInUse(why)) << why;
    EXPECT_FALSE(addressInUse("kzc-service did not start listening: the data folder is not writable"));

    if (balancerInstalled(&why)) {
        auto balancer = Balancer::start({taken}, root / "balancer", &why, taken);
        EXPECT_FALSE(balancer);
        EXPECT_TRUE(addressInUse(why)) << why;
    } else if (missingComponentsFail()) {
        ADD_FAILURE() << why;
    }
    ::close(holder);
    fs::remove_all(root);
}

}  // namespace
}  // namespace kzc::server_test
