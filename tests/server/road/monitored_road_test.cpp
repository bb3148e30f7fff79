// What an operator of a network of centres watches, checked against what the clients saw: two
// instances on one PostgreSQL database behind HAProxy, scraped by a real Prometheus while the
// app's measurement road and a burst of uploads run through the balancer; then the instances'
// JSON log lines and the balancer's log of the same requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "../../road/road_kit.h"
#include "../balancer.h"
#include "../postgres_cluster.h"
#include "../prometheus_server.h"
#include "../service_process.h"
#include "../test_account.h"
#include "../test_client.h"
#include "../test_record.h"
#include "platform/crypto/aes_crypto.h"
#include "server/store/store_address.h"

namespace kzc::road_test {
namespace {

// Runs four client threads through the balancer and compares three accounts of the same traffic:
// the times the clients measured, the figures Prometheus scraped, and the log lines of instances
// and balancer. The threads collect their uploads, tokens and failures in one Burst, which the
// test reads after joining them. Rate and p99 are compared over a window inside the burst, so
// Prometheus must have scraped all its targets before the burst and again after it. The logs come
// last, once balancer and instances have stopped, and are matched by request id.
constexpr int kClients = 4;
// Shared by the burst accounts, and later one of the strings that no log may contain.
constexpr const char* kBurstPassword = "burst-Pw-4471";
// The service's upload histogram's bounds.
const std::vector<double> kBuckets{0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30, 60};

// The index of the first bound not below `seconds`, as a histogram's upper bounds include their
// own value: 0.05 is in bucket 3 and 0.06 in bucket 4. Anything above 60 gives 13, the bucket
// without a bound. The bounds must stay in ascending order for the search.
std::size_t bucketOf(double seconds) {
    return static_cast<std::size_t>(std::lower_bound(kBuckets.begin(), kBuckets.end(), seconds) -
                                    kBuckets.begin());
}

struct Upload {
    double endedAt = 0;  // unix seconds
    // The whole round trip as the client sees it, the way through the balancer included.
    double seconds = 0;
    // From the reply's X-Request-Id header; the key under which the instance's log record is
    // looked up.
    std::string requestId;
};

// The mutex guards the other members while the threads run. After they are joined the test reads
// without it.
struct Burst {
    std::mutex mutex;
    std::vector<Upload> uploads;
    // Every token a client sent or was given during the burst, to be searched for in the logs.
    std::set<std::string> tokens;
    // A client stops at its first failure, so there is at most one entry for each thread.
    std::vector<std::string> failures;
};

// One client: signs in, then uploads one record after another until `until`, each with the
// token the previous reply gave.
void uploadUntil(const std::string& base, const std::string& email, const std::string& record, double until,
                 Burst& burst) {
    server_test::Reply l = server_test::post(base + "member", server_test::loginForm(email, kBurstPassword),
                                             "application/x-www-form-urlencoded");
    auto j = json::parse(l.body);
    // A reply that is not JSON counts as a failure even with status 200, since there would be no
    // token to go on with.
    if (l.status != 200 || !j) {
        std::lock_guard lock(burst.mutex);
        burst.failures.push_back("login " + std::to_string(l.status) + " " + l.body);
        return;
    }
    std::string token = (*j)["api_token"].get<std::string>();
    // Built once: the client sends the same record each time, and only the token changes.
    const std::string body = server_test::appUpload(record).body();
    // Checked before an upload starts, so the last one may end after `until`.
    while (server_test::unixSeconds() < until) {
        // Wall-clock time rather than a steady clock, because the end is compared with the times
        // at which Prometheus is queried.
        const double start = server_test::unixSeconds();
        server_test::Reply u = server_test::post(
            base + "request", body, server_test::Multipart::contentType(), {"api_token: " + token});
        const double end = server_test::unixSeconds();
        auto reply = json::parse(u.body);
        // Taken after the reply has arrived. Held during the request, it would make the clients
        // upload one at a time.
        std::lock_guard lock(burst.mutex);
        // Noted before the status is looked at, so the token of a failed upload is kept too.
        burst.tokens.insert(token);
        if (u.status != 200 || !reply) {
            burst.failures.push_back("upload " + std::to_string(u.status) + " " + u.body.substr(0, 200));
            return;
        }
        token = (*reply)["api_token"].get<std::string>();
        // The last token of a client is never sent again, so it has to be noted when it arrives.
        burst.tokens.insert(token);
        burst.uploads.push_back({end, end - start, u.header("X-Request-Id")});
    }
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

server::Account account(const std::string& email, const std::string& password) {
    return server_test::centreAccount(email, password, 100000);
}

TEST(MonitoredRoad, PrometheusSeesTheUploadRateAndP99TheClientsSawAndEveryRequestHasItsLogLine) {
    server_test::PostgresCluster* cluster = nullptr;
    KZC_SHARED_CLUSTER_OR_END(cluster);
    std::string why;
    const std::string database = cluster->newDatabase("monitored");
    auto store = server::openStore(server::parseStoreAddress(database).value());
    ASSERT_TRUE(store.ok()) << store.error();
    ASSERT_TRUE(store.value()->addAccount(account(kEmail, kPassword)).ok());
    // An account for each client, so that no two threads pass on tokens of the same account and
    // each stores a record of its own.
    for (int i = 0; i < kClients; ++i)
        ASSERT_TRUE(store.value()
                        ->addAccount(account("burst" + std::to_string(i) + "@kzc.local", kBurstPassword))
                        .ok());

    const fs::path root = freshFolder("monitored");
    // Chosen before the balancer exists, because the instances are told the public address when
    // they start.
    const std::uint16_t front = server_test::freeLoopbackPort();
    const std::string publicUrl = "http://127.0.0.1:" + std::to_string(front) + "/";
    std::vector<std::unique_ptr<server_test::ServiceProcess>> instances;
    std::vector<std::uint16_t> ports;
    std::vector<std::string> metrics;
    std::vector<fs::path> logs;
    for (int i = 0; i < 2; ++i) {
        const fs::path spool = root / ("instance" + std::to_string(i));
        fs::create_directories(spool);
        const std::uint16_t port = server_test::freeLoopbackPort();
        const std::string metricsAt = "127.0.0.1:" + std::to_string(server_test::freeLoopbackPort());
        // A file for each instance, so that both can be read line by line without mixing.
        logs.push_back(root / ("instance" + std::to_string(i) + ".log"));
        instances.push_back(server_test::ServiceProcess::start(
            spool, logs.back(),
            {"--database", database, "--public-url", publicUrl, "--listen",
             "127.0.0.1:" + std::to_string(port), "--proxy-from", "127.0.0.1", "--metrics-listen", metricsAt,
             "--log-format", "json"}));
        ASSERT_TRUE(instances.back()) << "instance " << i << ": " << readFile(logs.back());
        ports.push_back(port);
        metrics.push_back(metricsAt);
    }
    // Listens on `front`, the port the instances already hand out, and passes requests to their
    // two ports.
    auto balancer = server_test::Balancer::start(ports, root / "balancer", &why, front);
    if (!balancer && server_test::missingComponentsFail()) FAIL() << why;
    if (!balancer) GTEST_SKIP() << why;
    auto prometheus = server_test::PrometheusServer::start(
        metrics, "127.0.0.1:" + std::to_string(balancer->metricsPort()), root / "prometheus", &why);
    if (!prometheus && server_test::missingComponentsFail()) FAIL() << why;
    if (!prometheus) GTEST_SKIP() << why;
    // Three targets: the two instances and the balancer's own metrics. The wait puts a sample of
    // each before the first request, from which the counters' growth can be measured.
    ASSERT_TRUE(prometheus->scrapedSince(server_test::unixSeconds(), 3, &why)) << why;

    // The app's road, as a centre runs it.
    std::string viewerUrl;
    {
        // The app lives only in this block and is gone before the burst; its viewer address is all
        // that is kept.
        RoadApp app(balancer->base(), freshFolder("app"));
        ASSERT_TRUE(app.ok()) << app.error();
        auto o = app.options("demo_subject.json");
        ASSERT_TRUE(app.roads().login(o).ok());
        ASSERT_TRUE(app.roads().connectHeadband().ok());
        auto result = app.roads().measureSubject(o);
        ASSERT_TRUE(result.ok()) << result.error();
        viewerUrl = result->viewerUrl;
    }
    EXPECT_EQ(server_test::get(viewerUrl).status, 200);

    // A burst of uploads long enough for a dozen scrapes.
    const std::string record = server_test::recordFile();
    Burst burst;
    const double burstStart = server_test::unixSeconds();
    const double burstEnd = burstStart + 14;
    std::vector<std::thread> clients;
    // std::thread copies its arguments, so the record and the Burst are passed by reference
    // wrapper. Both outlive the threads, which are joined below.
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back(uploadUntil, balancer->base(), "burst" + std::to_string(i) + "@kzc.local",
                             std::cref(record), burstEnd, std::ref(burst));
    for (auto& c : clients) c.join();
    ASSERT_TRUE(burst.failures.empty()) << burst.failures.front();
    // The last samples must be newer than the burst, or the queries could miss its final uploads.
    ASSERT_TRUE(prometheus->scrapedSince(server_test::unixSeconds(), 3, &why)) << why;

    // A window inside the burst, clear of its start and its end.
    const double windowEnd = std::floor(burstEnd - 1);
    const int window = static_cast<int>(windowEnd - std::ceil(burstStart + 2));
    std::vector<double> seen;
    // Chosen by when an upload ended, start excluded and end included, to match a range that looks
    // back from windowEnd.
    for (const Upload& u : burst.uploads)
        if (u.endedAt > windowEnd - window && u.endedAt <= windowEnd) seen.push_back(u.seconds);
    // Also keeps the rank below from being taken of an empty list.
    ASSERT_GT(seen.size(), 20u);
    std::sort(seen.begin(), seen.end());
    const double clientRate = static_cast<double>(seen.size()) / window;
    // The nearest rank, less one for the index: of 250 uploads, 0.99 * 250 = 247.5 is rounded up
    // to 248, which is index 247, the third slowest.
    const double clientP99 = seen[static_cast<std::size_t>(std::ceil(0.99 * seen.size())) - 1];
    const std::string range = "[" + std::to_string(window) + "s]";
    // Evaluated at windowEnd, so the range covers the seconds counted above. The sum joins the two
    // instances, as a client does not know which one served it.
    auto rate = prometheus->query(
        R"(sum(rate(kzc_http_request_duration_seconds_count{job="kzc",route="/request"})" + range + "))",
        windowEnd, &why);
    ASSERT_TRUE(rate) << why;
    // Ten percent either way, since rate() extrapolates from the scrapes to the edges of the
    // range: for 20 uploads a second, 18 to 22 pass.
    EXPECT_NEAR(*rate, clientRate, 0.1 * clientRate) << seen.size() << " uploads in " << window << " s";
    // The buckets of both instances are added up by their bound `le` before the quantile is taken;
    // quantiles of single instances could not be combined afterwards.
    auto p99 = prometheus->query(
        R"(histogram_quantile(0.99, sum by (le) (rate(kzc_http_request_duration_seconds_bucket{job="kzc",route="/request"})" +
            range + ")))",
        windowEnd, &why);
    ASSERT_TRUE(p99) << why;
    // The quantile is interpolated inside a bucket, so it is compared by bucket and may be one
    // off: 0.04 and 0.06 pass, 0.04 and 0.2 do not. Larger less smaller, because the indices are
    // unsigned and a negative difference would wrap.
    EXPECT_LE(std::max(bucketOf(*p99), bucketOf(clientP99)) - std::min(bucketOf(*p99), bucketOf(clientP99)),
              1u)
        << "p99 " << *p99 << " s in Prometheus, " << clientP99 << " s at the clients";
    std::cout << "[figures] " << seen.size() << " uploads in " << window << " s: " << clientRate
              << "/s at the clients, " << *rate << "/s in Prometheus; p99 " << clientP99
              << " s at the clients, " << *p99 << " s in Prometheus\n";
    // Every record stored once (the app's, and each burst client's: a client sends one record again
    // and again, and the same record again is answered from the store), and the balancer's own
    // exporter scraped.
    const double now = server_test::unixSeconds();
    auto stored = prometheus->query(R"(sum(kzc_records_stored_total{job="kzc"}))", now, &why);
    ASSERT_TRUE(stored) << why;
    EXPECT_EQ(*stored, static_cast<double>(kClients + 1));
    auto balancerUp = prometheus->query(R"(up{job="haproxy"})", now, &why);
    ASSERT_TRUE(balancerUp) << why;
    EXPECT_EQ(*balancerUp, 1);
    // count() of no alerts is an empty result, which query reports as nothing; `or vector(0)`
    // turns it into the number 0.
    auto firing = prometheus->query(R"(count(ALERTS{alertstate="firing"}) or vector(0))", now, &why);
    ASSERT_TRUE(firing) << why;
    EXPECT_EQ(*firing, 0) << "no alert on a healthy network";

    // Each instance's standard error holds one JSON object a line, and a record for every
    // request the balancer passed on, under the balancer's id.
    balancer.reset();
    for (auto& instance : instances) instance->stop();
    std::map<std::string, json::Json> records;  // by request id
    std::string allLogs;
    const std::regex utcMillis(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    for (const fs::path& log : logs) {
        const std::string text = readFile(log);
        allLogs += text;
        for (const std::string& line : linesOf(text)) {
            auto j = json::parse(line);
            ASSERT_TRUE(j && j->is_object()) << line;
            // A line without a time gives the empty string, which fails the match instead of
            // throwing.
            EXPECT_TRUE(std::regex_match(j->value("time", std::string()), utcMillis)) << line;
            EXPECT_TRUE(j->contains("level") && j->contains("event")) << line;
            // Other events need only the common fields checked above.
            if (j->value("event", std::string()) != "request") continue;
            for (const char* field : {"request_id", "client", "method", "route", "status", "duration_ms"})
                EXPECT_TRUE(j->contains(field)) << field << ": " << line;
            // The map spans both instances, so an id used twice is caught even when the lines are
            // in different logs.
            EXPECT_TRUE(records.emplace(j->value("request_id", std::string()), *j).second)
                << "id twice: " << line;
        }
    }
    const std::string balancerLog = readFile(root / "balancer" / "haproxy.log");
    const std::regex balancerId(R"( id=(\S+) )");
    int passedOn = 0;
    for (const std::string& line : linesOf(balancerLog)) {
        std::smatch m;
        // Lines of the balancer without an id describe no request it passed on, and are not
        // counted.
        if (!std::regex_search(line, m, balancerId)) continue;
        ++passedOn;
        auto it = records.find(m[1]);
        EXPECT_NE(it, records.end()) << "no instance record of: " << line;
    }
    // The road's requests (login, upload, viewer) and the burst's, each seen by the balancer.
    EXPECT_GE(passedOn, static_cast<int>(burst.uploads.size()) + kClients + 3);
    for (const Upload& u : burst.uploads) {
        auto it = records.find(u.requestId);
        // Stops the test here, because the lines below read through the iterator.
        ASSERT_NE(it, records.end()) << "upload " << u.requestId << " not logged";
        EXPECT_EQ(it->second.value("route", std::string()), "/request");
        EXPECT_EQ(it->second.value("status", 0), 200);
        EXPECT_EQ(it->second.value("client", std::string()), "127.0.0.1");
    }
    // No password, token or record key in any log, and no viewer link in the balancer's.
    std::vector<std::string> secrets{kPassword, kBurstPassword, std::string(crypto::AESCrypto::kDefaultKey)};
    secrets.insert(secrets.end(), burst.tokens.begin(), burst.tokens.end());
    for (const std::string& secret : secrets) {
        EXPECT_EQ(allLogs.find(secret), std::string::npos) << "an instance logged " << secret;
        EXPECT_EQ(balancerLog.find(secret), std::string::npos) << "the balancer logged " << secret;
    }
    const std::string viewerId = viewerUrl.substr(viewerUrl.rfind('/') + 1);
    EXPECT_EQ(balancerLog.find(viewerId), std::string::npos) << balancerLog;
    // Shows that the viewer request was logged, with a placeholder for the id. Without this the
    // check above would also pass on a log that lacks the request.
    EXPECT_NE(balancerLog.find(" GET /viewer/{id}"), std::string::npos) << balancerLog;
}

}  // namespace
}  // namespace kzc::road_test
