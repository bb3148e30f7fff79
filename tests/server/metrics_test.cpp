// The service's /metrics, scraped over HTTP from its own listener while real requests run, and
// the request id every reply carries.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "raw_client.h"
#include "server/log_output.h"
#include "server_fixture.h"

namespace kzc::server_test {
namespace {

// One line of the metrics text, taken apart. Scraped text goes through samples() into a list of
// these, and valueOf() searches that list, so a test reads its numbers from one snapshot.
struct Sample {
    std::string name;
    std::map<std::string, std::string> labels;
    double value = 0;
};

// The text format's sample lines ("name{a="x",b="y"} 1.5").
std::vector<Sample> samples(const std::string& text) {
    std::vector<Sample> out;
    std::istringstream in(text);
    std::string line;
    // A label value runs to the first quote that has no backslash before it, so an escaped quote
    // does not end it. The escapes stay in the stored value as written.
    const std::regex label(R"re(([a-zA-Z_]+)="((?:[^"\\]|\\.)*)")re");
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        Sample s;
        // The value starts after the last space, since label values may hold spaces themselves.
        // Without labels brace is npos and the smaller position is the space: "kzc_database_up 1"
        // gives the name up to position 15.
        const std::size_t brace = line.find('{'), space = line.rfind(' ');
        s.name = line.substr(0, std::min(brace, space));
        if (brace != std::string::npos) {
            // The closing brace is looked for from the end, because a value such as "/viewer/{id}"
            // has braces of its own. The text is kept in a named string as the regex iterator and
            // its matches point into it.
            const std::string inside = line.substr(brace + 1, line.rfind('}') - brace - 1);
            for (std::sregex_iterator it(inside.begin(), inside.end(), label), end; it != end; ++it)
                s.labels[(*it)[1]] = (*it)[2];
        }
        s.value = std::stod(line.substr(space + 1));
        out.push_back(std::move(s));
    }
    return out;
}

// The value of the one sample of `name` with (at least) `labels`; -1 when there is none.
double valueOf(const std::vector<Sample>& all, const std::string& name,
               const std::map<std::string, std::string>& labels = {}) {
    // The first match in scrape order wins, so a caller must give enough labels to single out one
    // sample. As a missing sample gives -1, an expected 0 also proves that the sample is exported.
    for (const Sample& s : all) {
        if (s.name != name) continue;
        bool match = true;
        // count() comes before at(), which would throw for a label the sample does not have.
        for (const auto& [k, v] : labels) match = match && s.labels.count(k) && s.labels.at(k) == v;
        if (match) return s.value;
    }
    return -1;
}

class MetricsTest : public ServerTest {
  protected:
    void adjust(server::ServiceOptions& options) override {
        options.serveMetrics = true;
        // Small limits let the tests reach each cut with a few sockets and within seconds: a third
        // connection from one address is already over its share.
        options.limits.maxConnectionsPerAddress = 2;
        options.limits.headerSeconds = 1;
        options.limits.bodyGraceSeconds = 1;
        options.limits.proxyFrom = server::PeerList::parse("127.0.0.5").value();
    }
    Reply scrape() { return get("http://127.0.0.1:" + std::to_string(service->metricsPort()) + "/metrics"); }
    std::vector<Sample> scraped() {
        Reply r = scrape();
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns one.
        EXPECT_EQ(r.status, 200);
        return samples(r.body);
    }
};

// The expected counts are exact, so a request added before the scrape changes them: the one wrong
// password accounts for the 401 and the sign-in failure, the one upload for the record and its
// phases.
TEST_F(MetricsTest, RequestsUploadsAndSignInsAreCountedByTemplateWithNoPersonInALabel) {
    EXPECT_EQ(login(kEmail, "wrong password").status, 401);
    Reply l = login();
    ASSERT_EQ(l.status, 200);
    const std::string apiToken = parsed(l)["api_token"].get<std::string>();
    const std::string record = recordFile();
    Reply u = upload(apiToken, appUpload(record));
    ASSERT_EQ(u.status, 200) << u.body;
    const std::string viewer = parsed(u)["viewer_url"].get<std::string>();
    // The id is what follows the last slash of the viewer link. It is kept to check further down
    // that it appears in no label.
    const std::string id = viewer.substr(viewer.rfind('/') + 1);
    EXPECT_EQ(get(viewer).status, 200);
    EXPECT_EQ(get(base + "no/such/page").status, 404);

    Reply r = scrape();
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), server::ServiceMetrics::kContentType);
    const auto all = samples(r.body);
    // The viewer page is counted under its template and the unknown path under "other", so neither
    // an id nor a path made up by a client becomes a label value.
    const struct {
        std::string route, method, status;
    } counted[] = {{"/member", "POST", "401"},
                   {"/member", "POST", "200"},
                   {"/request", "POST", "200"},
                   {"/viewer/{id}", "GET", "200"},
                   {"other", "GET", "404"}};
    for (const auto& c : counted)
        EXPECT_EQ(valueOf(all, "kzc_http_requests_total",
                          {{"route", c.route}, {"method", c.method}, {"status", c.status}}),
                  1)
            << c.route << " " << c.status;
    EXPECT_EQ(valueOf(all, "kzc_http_request_duration_seconds_count", {{"route", "/request"}}), 1);
    for (const char* phase : {"receive", "decipher_check", "analysis", "commit"})
        EXPECT_EQ(valueOf(all, "kzc_upload_phase_seconds_count", {{"phase", phase}}), 1) << phase;
    EXPECT_EQ(valueOf(all, "kzc_sign_in_failures_total"), 1);
    EXPECT_EQ(valueOf(all, "kzc_sign_in_throttled_total"), 0);
    EXPECT_EQ(valueOf(all, "kzc_records_stored_total"), 1);
    // The size expected is that of the record alone, without the multipart form around it.
    EXPECT_EQ(valueOf(all, "kzc_record_bytes_stored_total"), static_cast<double>(record.size()));
    EXPECT_EQ(valueOf(all, "kzc_analysis_slots"), 4);
    EXPECT_EQ(valueOf(all, "kzc_analysis_slots_busy"), 0);
    EXPECT_EQ(valueOf(all, "kzc_spool_bytes"), 0) << "every body let go once answered";
    EXPECT_GT(valueOf(all, "kzc_spool_filesystem_size_bytes"), 0);
    EXPECT_EQ(valueOf(all, "kzc_database_up"), 1);
    EXPECT_EQ(valueOf(all, "kzc_build_info", {{"version", KZC_VERSION}}), 1);
    EXPECT_EQ(valueOf(all, "kzc_store_errors_total", {{"kind", "commit"}}), 0);

    // Nothing that names a person, a client or a link is a label.
    for (const Sample& s : all)
        for (const auto& [name, value] : s.labels)
            for (const std::string& secret : {std::string(kEmail), apiToken, id, std::string("李明"),
                                              std::string("127.0.0.1"), std::string("no/such")})
                EXPECT_EQ(value.find(secret), std::string::npos) << s.name << " " << name << "=" << value;
    // Not on the public address.
    EXPECT_EQ(get(base + "metrics").status, 404);
    EXPECT_EQ(get("http://127.0.0.1:" + std::to_string(service->port()) + "/metrics").status, 404);
}

TEST_F(MetricsTest, RefusedAndCutConnectionsAreCountedByCause) {
    // Two connections that send nothing fill this address's share; a third is refused at once.
    RawClient first("127.0.0.1", service->port()), second("127.0.0.1", service->port());
    ASSERT_TRUE(first.connected() && second.connected());
    // The handshake can finish before the service has accepted and counted a connection, so the
    // first two get time to take up the share before the third arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    RawClient third("127.0.0.1", service->port());
    // A header deadline of one second would also close the socket within these two, so the
    // counters by cause at the end are what show that it was refused for its address.
    EXPECT_TRUE(third.closedBy(Clock::now() + std::chrono::seconds(2)));
    // The same for a client the balancer names: counted once its PROXY header is read.
    const std::string named = "PROXY TCP4 192.0.2.9 10.0.0.11 5555 8600\r\n";
    RawClient viaBalancer1("127.0.0.5", service->port()), viaBalancer2("127.0.0.5", service->port());
    viaBalancer1.send(named);
    viaBalancer2.send(named);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    RawClient viaBalancer3("127.0.0.5", service->port());
    viaBalancer3.send(named);
    EXPECT_TRUE(viaBalancer3.closedBy(Clock::now() + std::chrono::seconds(2)));
    // A body that crawls is cut after its grace.
    RawClient crawling("127.0.0.2", service->port());
    // The headers are complete, so the header deadline is met and only the body rule can apply: 10
    // of 60000 bytes come and then nothing. The separate source address keeps it out of the other
    // clients' shares.
    crawling.send(
        "POST /member HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: 60000\r\n\r\nmode=login");
    // One deadline serves all five sockets, long enough for the one-second header limit and body
    // grace.
    const auto until = Clock::now() + std::chrono::seconds(5);
    EXPECT_TRUE(first.closedBy(until) && second.closedBy(until) && crawling.closedBy(until));
    EXPECT_TRUE(viaBalancer1.closedBy(until) && viaBalancer2.closedBy(until));
    // The screen counts its connections closed a moment after the socket ends.
    std::vector<Sample> all;
    // Up to 50 scrapes, 50 ms apart. The last one is kept in `all`, so the checks below read the
    // same snapshot that ended the wait, or fail on it if the count never reached 0.
    for (int i = 0; i < 50; ++i) {
        all = scraped();
        if (valueOf(all, "kzc_connections_open") == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(valueOf(all, "kzc_connections_open"), 0);
    // The two are `third` and `viaBalancer3`, one refused by its socket address and one by the
    // address in its PROXY header.
    EXPECT_EQ(valueOf(all, "kzc_connections_refused_total", {{"cause", "per_address"}}), 2);
    // The four that were let in but never finished a header block: `first`, `second`,
    // `viaBalancer1` and `viaBalancer2`.
    EXPECT_EQ(valueOf(all, "kzc_connections_refused_total", {{"cause", "header_deadline"}}), 4);
    EXPECT_EQ(valueOf(all, "kzc_connections_refused_total", {{"cause", "slow_body"}}), 1);
    EXPECT_EQ(valueOf(all, "kzc_connections_refused_total", {{"cause", "total"}}), 0);
}

TEST_F(MetricsTest, EveryReplyCarriesARequestIdThatOnlyTheBalancerMayChoose) {
    const std::string health = "GET /health HTTP/1.1\r\nHost: x\r\nX-Request-Id: ";
    const std::string proxy = "PROXY TCP4 192.0.2.9 10.0.0.11 5555 8600\r\n";
    // The line breaks on both sides pin the whole header line, so an id that is longer, shorter or
    // not hexadecimal does not match. Case is ignored because header names may be written either
    // way.
    const std::regex fresh("\r\nX-Request-Id: [0-9a-f]{16}\r\n", std::regex::icase);
    struct Case {
        const char* what;
        const char* source;
        std::string bytes;
        std::string expected;  // empty: a fresh id
    } cases[] = {
        {"the balancer's id", "127.0.0.5", proxy + health + "7F000001:8296_4F7B0A69_0003:790A\r\n\r\n",
         "7F000001:8296_4F7B0A69_0003:790A"},
        {"a client's own id", "127.0.0.1", health + "chosen-by-me\r\n\r\n", ""},
        {"the balancer's id with a space", "127.0.0.5", proxy + health + "a b\r\n\r\n", ""},
        {"the balancer's id with a quote", "127.0.0.5", proxy + health + "a\"b\r\n\r\n", ""},
    };
    for (const Case& c : cases) {
        RawClient client(c.source, service->port());
        client.send(c.bytes);
        std::string reply;
        // The reply is gathered until the service closes the connection.
        EXPECT_TRUE(client.closedBy(Clock::now() + std::chrono::seconds(3), &reply)) << c.what;
        // An id that is not accepted does not fail the request: it is still answered with 200,
        // under a fresh id.
        EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << c.what << reply;
        // None of the ids sent in these cases has the form of a fresh one, so an echoed
        // "chosen-by-me" or "a b" would fail here.
        if (c.expected.empty())
            EXPECT_TRUE(std::regex_search(reply, fresh)) << c.what << reply;
        else
            EXPECT_NE(reply.find("\r\nX-Request-Id: " + c.expected + "\r\n"), std::string::npos)
                << c.what << reply;
    }
    // Every reply, refusals too, and each its own.
    Reply a = get(base + "no/such/page"), b = get(base + "no/such/page");
    EXPECT_EQ(a.header("X-Request-Id").size(), 16u);
    EXPECT_NE(a.header("X-Request-Id"), b.header("X-Request-Id"));
}

TEST(LogRecord, AJsonLineHasEveryFieldAndTheJournalTheSame) {
    server::LogRecord r;
    // A fixed time in milliseconds since the Unix epoch makes the output comparable as text. Its
    // last three digits must come out as the fraction ".123".
    r.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1798569356123));
    r.level = LogLevel::Warning;
    r.event = "request";
    r.requestId = "7F000001:8296";
    r.client = "192.0.2.9";
    r.method = "POST";
    r.route = "/request";
    r.status = 503;
    // Seconds here, milliseconds in the output: 0.0421 becomes 42.1 in the JSON line and 42.100 in
    // the journal field.
    r.seconds = 0.0421;
    auto j = json::parse(server::jsonLine(r));
    ASSERT_TRUE(j);
    EXPECT_EQ(j->dump(), R"({"time":"2026-12-29T18:35:56.123Z","level":"warning","event":"request",)"
                         R"("request_id":"7F000001:8296","client":"192.0.2.9","method":"POST",)"
                         R"("route":"/request","status":503,"duration_ms":42.1})");
    // Only the presence of these fields is checked, not their order or what else is there.
    // PRIORITY=4 is the syslog number for a warning.
    const auto fields = server::journalFields(r);
    for (const char* f :
         {"PRIORITY=4", "KZC_EVENT=request", "KZC_REQUEST_ID=7F000001:8296", "KZC_CLIENT=192.0.2.9",
          "KZC_ROUTE=/request", "KZC_STATUS=503", "KZC_DURATION_MS=42.100"})
        EXPECT_NE(std::find(fields.begin(), fields.end(), f), fields.end()) << f;
    // A line of free text keeps its text, escaped, on one line.
    server::LogRecord m;
    m.time = r.time;
    m.event = "message";
    m.msg = "line one\n\"two\"";
    // Fields that were not set, such as the status and the route, are left out of the line, and
    // the level not set here comes out as "info". The line break in the text is written as a
    // backslash and an n.
    EXPECT_EQ(server::jsonLine(m), R"({"time":"2026-12-29T18:35:56.123Z","level":"info","event":"message",)"
                                   R"("msg":"line one\n\"two\""})");
    // An unknown format name gives an error instead of falling back to some default.
    EXPECT_FALSE(server::parseLogFormat("xml").ok());
}

}  // namespace
}  // namespace kzc::server_test
