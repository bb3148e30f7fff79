#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include "platform/base/debug_log.h"
#include "raw_client.h"
#include "server_fixture.h"

namespace kzc::server_test {
namespace {

using LimitsTest = ServerTest;

// 16,777,217 bytes, one more than 16 MiB. The companion test below sends 16 bytes less than 16
// MiB, so the two hold the limit from both sides.
constexpr std::size_t kOverLimit = 16u * 1024u * 1024u + 1;

TEST_F(LimitsTest, OversizedBodiesAreRefusedWith413) {
    const std::string t = token();
    Reply announced =
        post(base + "request", std::string(kOverLimit, 'x'), Multipart::contentType(), {"api_token: " + t});
    EXPECT_EQ(announced.status, 413);
    EXPECT_EQ(parsed(announced)["code"], 413);
    // The two header lists differ only in the empty Expect line. The size printed on failure, 1 or
    // 2, tells which of them went wrong.
    for (const Headers& h : {Headers{"api_token: " + t}, Headers{"api_token: " + t, "Expect:"}}) {
        Reply chunked = postChunked(base + "request", kOverLimit + 4096, h);
        EXPECT_EQ(chunked.status, 413) << h.size();
        EXPECT_EQ(parsed(chunked)["code"], 413);
    }
    Reply loginTooBig =
        post(base + "member", std::string(kOverLimit, 'a'), "application/x-www-form-urlencoded");
    EXPECT_EQ(loginTooBig.status, 413);
    // This has to come before the upload below, which does store an analysis.
    expectNothingStored();
    // The service goes on serving, and the token was not used up.
    EXPECT_EQ(upload(t, appUpload(recordFile())).status, 200);
}

TEST_F(LimitsTest, ABodyJustUnderTheLimitIsRead) {
    Reply r = postChunked(base + "request", 16u * 1024u * 1024u - 16, {"api_token: " + token()});
    EXPECT_EQ(r.status, 400) << "read whole and refused as a malformed upload, not as too large";
    // Forms are small: a login body over 64 KiB is refused.
    EXPECT_EQ(postChunked(base + "member", 64 * 1024 + 1).status, 413);
    // 65,535 bytes pass the size check and then fail as a form, hence 400. The 65,537 bytes above
    // are stopped by size, hence 413.
    EXPECT_EQ(postChunked(base + "member", 64 * 1024 - 1).status, 400);
}

TEST_F(LimitsTest, EveryRefusalIsAJsonError) {
    // The path is appended to base, so the empty one addresses the home page. The two viewer paths
    // cover an id of the wrong shape and a 32-character id that has no row; both must end in the
    // same 404.
    struct Case {
        std::string method;
        std::string path;
        int status;
    } cases[] = {
        {"GET", "nothing-here", 404}, {"GET", "member", 405},
        {"GET", "request", 405},      {"POST", "", 405},
        {"GET", "viewer/zz", 404},    {"GET", "viewer/" + std::string(32, 'a'), 404},
    };
    for (const auto& c : cases) {
        // Anything other than "GET" is sent as a POST with an empty body, so a case with a third
        // method needs its own branch here.
        Reply r = c.method == "GET" ? get(base + c.path) : post(base + c.path, "", "text/plain");
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.path;
        EXPECT_EQ(parsed(r)["code"], c.status) << c.method << " " << c.path;
        EXPECT_NE(r.header("Content-Type").find("application/json"), std::string::npos);
    }
}

TEST_F(LimitsTest, RangeRequestsGetTheWholePage) {
    Reply whole = get(base);
    Reply ranged = get(base, {"Range: bytes=0-9"});
    // A server that honoured the range would answer 206 with ten bytes. Here the header must
    // change nothing.
    EXPECT_EQ(ranged.status, 200);
    EXPECT_EQ(ranged.body, whole.body);
}

TEST_F(LimitsTest, ForwardedAddressHeadersAreNotTrusted) {
    kzc::CaptureLog log;
    login("nobody@x.cn", "x");
    post(base + "member", loginForm("nobody@x.cn", "x"), "application/x-www-form-urlencoded",
         {"X-Forwarded-For: 203.0.113.9", "X-Real-IP: 203.0.113.9"});
    // One line comes from the plain login and one from the post with forged headers. Both must
    // name the address of the connection itself.
    EXPECT_EQ(log.countContaining("login refused for e-mail #"), 2);
    EXPECT_EQ(log.countContaining("from 127.0.0.1: no such account"), 2);
    EXPECT_FALSE(log.contains("203.0.113.9"));
}

class PrefixTest : public ServerTest {
  protected:
    // Replaces the fixture's own start, so the service runs with a public address that has a path.
    void SetUp() override { startService("http://127.0.0.1/kzc/api/"); }
};

TEST_F(PrefixTest, RoutesLiveUnderTheBasePathOnly) {
    EXPECT_EQ(base.substr(base.size() - 9), "/kzc/api/");
    EXPECT_EQ(login().status, 200);
    // "/kzc/api/" has 9 characters. Cutting 8 keeps its first slash, so root + "member" is /member
    // outside the prefix.
    const std::string root = base.substr(0, base.size() - 8);
    EXPECT_EQ(post(root + "member", loginForm(kEmail, kPassword), "application/x-www-form-urlencoded").status,
              404);
    Reply r = upload(token(), appUpload(recordFile()));
    ASSERT_EQ(r.status, 200);
    // rfind with position 0 is a test for the beginning of the string. The link must start with
    // the configured public address, which has no port.
    EXPECT_EQ(parsed(r)["viewer_url"].get<std::string>().rfind("http://127.0.0.1/kzc/api/viewer/", 0), 0u);
}

TEST(BasePathTest, PublicAddressesGiveTheirPath) {
    // A missing path becomes "/", and a missing final slash is added, so a route name can be
    // appended directly.
    EXPECT_EQ(server::basePathOf("http://h:8600").value(), "/");
    EXPECT_EQ(server::basePathOf("https://example.org/kzc").value(), "/kzc/");
    EXPECT_EQ(server::basePathOf("https://example.org/a/b/").value(), "/a/b/");
    for (const char* bad : {"example.org/kzc/", "ftp://h/", "http:///x/", "http://h/a/../b/", "http://h/a b/",
                            "http://h/a?x=1", "http://h//a/", "http://h/kzc/\r\n", "http://h/k\tzc/",
                            "http://h\n/kzc/", "http://h/kzc/\x7f", " http://h/"})
        EXPECT_FALSE(server::basePathOf(bad).ok()) << bad;
}

TEST(ServiceOptionsTest, ABadPublicAddressStopsTheStartWithAClearMessage) {
    const auto dir = std::filesystem::temp_directory_path() / "kzc-server-bad-public-url";
    server::ServiceOptions options;
    options.dataDir = dir;
    // Port 0 lets the system pick a free port, so a start that went through would not collide with
    // another service.
    options.port = 0;
    options.publicUrl = "http://127.0.0.1/kzc/\r\n";
    auto started = server::Service::start(options);
    EXPECT_FALSE(started.ok());
    if (!started.ok()) {
        EXPECT_NE(started.error().find("--public-url: "), std::string::npos) << started.error();
    }
    EXPECT_FALSE(std::filesystem::exists(dir)) << "refused before the data folder is touched";
    // Clears the folder if a failed check left one behind; otherwise the next run would find it
    // and fail too.
    std::filesystem::remove_all(dir);
}

TEST_F(LimitsTest, ServerErrorsAreLogged) {
    kzc::CaptureLog log;
    // A row whose result cannot be read gives a 500.
    server::AnalysisRow row;
    row.id = std::string(32, 'b');
    row.recordFile = row.id + ".kzi";
    row.resultJson = "{not json";
    row.created = server::unixNow();  // its viewer address still opens
    server::Account after;
    const std::string t = token();
    ASSERT_EQ(
        service->database().commitAnalysis(server::tokenDigest(t), server::tokenDigest("next"), 1LL << 40,
                                           server::unixNow(), row, {"record", std::nullopt}, after),
        server::CommitRefusal::None);
    Reply r = get(base + "viewer/" + row.id);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(log.countContaining("reply 500 to GET /viewer/" + row.id + " from 127.0.0.1: "), 1);
}

}  // namespace
}  // namespace kzc::server_test

namespace kzc::server_test {
namespace {

// Request bodies share a memory budget of 8 MiB: a body is read into memory while the bodies there
// fit in it together, else into a spool file, and leaving gives its share back.
class BodyMemoryTest : public ServerTest {
  protected:
    void adjust(server::ServiceOptions& options) override { options.limits.bodyMemory = 8u * 1024u * 1024u; }

    // Spool files open in this process: unnamed files in the service's spool folder.
    int spoolFiles() const {
        int n = 0;
        const std::string folder = (dataDir / "tmp").string();
        for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
            n += !ec && target.starts_with(folder);
        }
        return n;
    }
    // Waits until `n` spool files are open, then a little longer to see that no more come.
    bool settlesAt(int n) const {
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (spoolFiles() != n && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return spoolFiles() == n;
    }
    // An upload that declares `declared` MiB and sends the first MiB of it.
    std::unique_ptr<RawClient> halfSent(const std::string& apiToken, std::size_t declared) {
        auto c = std::make_unique<RawClient>("127.0.0.1", service->port());
        c->send("POST /request HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + Multipart::contentType() +
                "\r\napi_token: " + apiToken + "\r\nContent-Length: " + std::to_string(declared << 20) +
                "\r\n\r\n" + std::string(1u << 20, 'x'));
        return c;
    }
};

TEST_F(BodyMemoryTest, BodiesBeyondTheBudgetAreSpooledAndLeavingGivesTheShareBack) {
    const std::string t = token();
    ASSERT_EQ(spoolFiles(), 0);
    {
        auto first = halfSent(t, 3);   // 3 MiB in memory
        auto second = halfSent(t, 7);  // 3 + 7 > 8: spooled
        EXPECT_TRUE(settlesAt(1));
    }
    EXPECT_TRUE(settlesAt(0));
    {
        auto first = halfSent(t, 6);  // in memory only if the two above gave their share back
        EXPECT_TRUE(settlesAt(0));
        auto second = halfSent(t, 3);  // 6 + 3 > 8: spooled
        EXPECT_TRUE(settlesAt(1));
    }
    // A whole upload in memory is analysed and stored as ever.
    EXPECT_TRUE(settlesAt(0));
    EXPECT_EQ(upload(token(), appUpload(recordFile())).status, 200);
    // Small bodies (these logins) and kept buffers give their share back too: the whole budget
    // is free again for one body.
    for (int i = 0; i < 3; ++i) token();
    {
        auto whole = halfSent(t, 8);
        EXPECT_TRUE(settlesAt(0));
    }
}

// Every body spooled, on the SQLite store (the test holds its file's write lock). The store reads
// a body in again to write the record file, then waits for its disk and its lock; meanwhile the
// body's pages stay out of the resident set.
class SpooledBodyTest : public ServerTest {
  protected:
    void adjust(server::ServiceOptions& options) override { options.limits.bodyMemory = 0; }

    // Resident kB of this process's mappings of files in the service's spool folder.
    long residentSpoolKb() const {
        const std::string folder = (dataDir / "tmp").string();
        std::ifstream smaps("/proc/self/smaps");
        std::string line;
        bool inSpool = false;
        long kb = 0;
        while (std::getline(smaps, line)) {
            const std::string first = line.substr(0, line.find(' '));
            if (first.find('-') != std::string::npos) {  // a mapping's own line, path last
                inSpool = line.find(" " + folder + "/") != std::string::npos;
            } else if (inSpool && first == "Rss:") {
                kb += std::stol(line.substr(4));
            }
        }
        return kb;
    }
    bool recordFileWritten() const {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dataDir / "records", ec))
            if (entry.path().extension() == ".kzi") return true;
        return false;
    }
};

TEST_F(SpooledBodyTest, ABodyWaitingForTheStoreIsNotResident) {
    const std::string t = token();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((dataDir / "service.db").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    auto sent = std::async(std::launch::async, [&] { return upload(t, appUpload(recordFile())); });
    // The record file is written before the row waits for the lock held here.
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (!recordFileWritten() && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(recordFileWritten());
    const long writtenFrom = residentSpoolKb();
    long resident = writtenFrom;
    for (int i = 0; i < 100 && resident > 64; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        resident = residentSpoolKb();
    }
    EXPECT_LE(resident, 64) << "resident spool kB at the record file's writing: " << writtenFrom;
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    const Reply reply = sent.get();
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(residentSpoolKb(), 0);
}

}  // namespace
}  // namespace kzc::server_test
