// The libcurl adapter against real servers on 127.0.0.1: what goes on the wire and what comes back.
#include "platform/http/curl_http_client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "platform/base/debug_log.h"
#include "poll_loop.h"
#include "support/loopback_server.h"

namespace kzc::http {
namespace {

using namespace std::chrono_literals;
using kzc::test_support::Behaviour;
using kzc::test_support::CannedReply;
using kzc::test_support::LoopbackServer;
using kzc::test_support::parseMultipart;
using testing::PollLoop;

// The wait loops watch called; calls shows whether a completion came more than once. response
// stays empty when the client passes a null pointer.
struct Finish {
    bool called = false;
    int calls = 0;
    Completion completion;
    std::optional<Response> response;
};

// Sets onFinished to record into `finish`.
void recordInto(Request& request, Finish& finish) {
    // finish is captured by reference, so it has to outlive the request. The response is copied so
    // that tests can read it after the callback has returned.
    request.onFinished = [&finish](const Completion& completion, const Response* response) {
        finish.called = true;
        ++finish.calls;
        finish.completion = completion;
        if (response) finish.response = *response;
    };
}

// The fixed seed gives the same bytes on each run, so a failure can be repeated. The replaced
// stretch is eight characters for eight, which keeps the length at size for the large input used
// here.
std::string randomBytes(std::size_t size) {
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(random());
    // A line that looks like a part delimiter must survive as plain data.
    bytes.replace(size / 2, 8, "\r\n--\r\n--");
    return bytes;
}

class CurlHttpClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test programs running side by side out of each other's folder,
        // which TearDown deletes whole.
        folder_ = std::filesystem::temp_directory_path() / ("kzc_http_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string writeFile(const std::string& name, const std::string& bytes) {
        const auto path = folder_ / name;
        // The stream is a temporary: it closes, and so writes out its buffer, at the end of this
        // statement, before the path is handed on.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    // Has to stay above loop_, whose initializer takes the client.
    CurlHttpClient client_;
    PollLoop loop_{client_};
    std::filesystem::path folder_;
};

TEST_F(CurlHttpClientTest, PostsAFormInOrderWithHeadersAndReadsTheReply) {
    kzc::CaptureLog log;
    LoopbackServer server(
        Behaviour::Reply,
        CannedReply{201, {{"X-Reply", "yes"}, {"Content-Type", "application/json"}}, "{\"code\":200}"});
    Request request;
    request.url = server.url("/member");
    request.headers = {{"api_token", "tok-SECRET-1"}, {"X-Second", "2"}};
    request.body = FormBody{{{"mode", "login"},
                             {"member_email", "op 1@centre.cn"},
                             {"member_pass", "pa ss&wörd=SECRET"},
                             {"version", "1.0.3"}}};
    Finish finish;
    recordInto(request, finish);
    client_.send(std::move(request));
    ASSERT_TRUE(loop_.runUntil([&] { return finish.called; }));

    ASSERT_EQ(server.requests().size(), 1u);
    // Kept in a local so that the reference taken from it below stays valid for the rest of the
    // test.
    const auto recorded = server.requests();
    const auto& sent = recorded[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/member");
    EXPECT_EQ(sent.header("Content-Type"), "application/x-www-form-urlencoded");
    // Form encoding: a space turns into +, @ into %40, & into %26, = into %3D, and ö into its two
    // UTF-8 bytes, %C3%B6. Without it the & and = inside the password would read as field
    // separators.
    EXPECT_EQ(
        sent.body,
        "mode=login&member_email=op+1%40centre.cn&member_pass=pa+ss%26w%C3%B6rd%3DSECRET&version=1.0.3");
    EXPECT_EQ(sent.header("api_token"), "tok-SECRET-1");
    EXPECT_LT(sent.raw.find("api_token: tok-SECRET-1"), sent.raw.find("X-Second: 2"));
    // libcurl can add an Expect: 100-continue header to a POST and then wait for the server's
    // go-ahead; none may be sent.
    EXPECT_FALSE(sent.header("Expect").has_value());

    EXPECT_EQ(finish.completion.state, State::Finished);
    EXPECT_EQ(finish.completion.failureMessage, "");
    ASSERT_TRUE(finish.response);
    EXPECT_EQ(finish.response->statusCode, 201);
    EXPECT_EQ(finish.response->body, "{\"code\":200}");
    // Asked for in lower case while the server sent X-Reply: header names are matched without
    // regard to case.
    EXPECT_EQ(finish.response->header("x-reply"), "yes");
    EXPECT_EQ(finish.calls, 1);
    EXPECT_EQ(client_.activeCount(), 0u);

    // Both the token and the password contain SECRET, so one search covers them.
    EXPECT_FALSE(log.contains("SECRET"));
}

TEST_F(CurlHttpClientTest, StreamsAMultipartBodyInPartOrderWithTheFileByteIdentical) {
    const std::string fileBytes = randomBytes(1 << 20);
    const std::string path = writeFile("record.kzi", fileBytes);
    LoopbackServer server(Behaviour::Reply, CannedReply{200, {}, "ok"});

    Request request;
    request.url = server.url("/request");
    request.body = MultipartBody{
        {MultipartPart::textPart("mode", "analysis"), MultipartPart::textPart("info_name", "李 明"),
         MultipartPart::filePart("kzi_file", path, "2024_01_02_Li.kzi"),
         MultipartPart::textPart("version", "1.0.3"), MultipartPart::textPart("empty", "")}};
    std::vector<std::pair<std::uint64_t, std::uint64_t>> uploads;
    request.onUploadProgress = [&](std::uint64_t sent, std::uint64_t total) {
        EXPECT_TRUE(loop_.insidePoll());
        uploads.emplace_back(sent, total);
    };
    Finish finish;
    recordInto(request, finish);
    client_.send(std::move(request));
    ASSERT_TRUE(loop_.runUntil([&] { return finish.called; }));
    ASSERT_EQ(finish.completion.state, State::Finished) << finish.completion.failureMessage;

    ASSERT_EQ(server.requests().size(), 1u);
    const auto recorded = server.requests();
    const auto& sent = recorded[0];
    const auto parts = parseMultipart(sent);
    ASSERT_EQ(parts.size(), 5u);
    const std::vector<std::string> names{parts[0].name, parts[1].name, parts[2].name, parts[3].name,
                                         parts[4].name};
    EXPECT_EQ(names, (std::vector<std::string>{"mode", "info_name", "kzi_file", "version", "empty"}));
    EXPECT_EQ(parts[0].data, "analysis");
    EXPECT_EQ(parts[1].data, "李 明");
    EXPECT_FALSE(parts[1].fileName.has_value());
    EXPECT_EQ(parts[2].fileName, "2024_01_02_Li.kzi");
    EXPECT_EQ(parts[2].contentType, "application/octet-stream");
    // Compared inside EXPECT_TRUE so that a mismatch reports the size instead of printing a
    // megabyte of bytes.
    EXPECT_TRUE(parts[2].data == fileBytes) << "file part differs, size " << parts[2].data.size();
    EXPECT_EQ(parts[3].data, "1.0.3");
    EXPECT_EQ(parts[4].data, "");

    // The bar can only move forward, and the last report is the whole body.
    ASSERT_FALSE(uploads.empty());
    for (std::size_t i = 1; i < uploads.size(); ++i) EXPECT_GE(uploads[i].first, uploads[i - 1].first);
    // Progress counts the whole multipart body, boundaries and part headers included, so the total
    // is larger than the file.
    EXPECT_EQ(uploads.back().first, sent.body.size());
    EXPECT_EQ(uploads.back().second, sent.body.size());
}

TEST_F(CurlHttpClientTest, ReportsDownloadProgressUpToTheWholeReply) {
    const std::string body(64 * 1024, 'r');
    LoopbackServer server(Behaviour::Reply, CannedReply{200, {}, body});
    // 64 KiB in 8 KiB pieces makes eight. The first goes out without being asked for, and the loop
    // below runs seven times, for 8 to 56 KiB, releasing one more each time.
    constexpr std::size_t kPiece = 8 * 1024;
    server.stepBody(kPiece);
    Request request;
    request.url = server.url();
    std::vector<std::pair<std::uint64_t, std::uint64_t>> downloads;
    request.onDownloadProgress = [&](std::uint64_t received, std::uint64_t total) {
        EXPECT_TRUE(loop_.insidePoll());
        downloads.emplace_back(received, total);
    };
    Finish finish;
    recordInto(request, finish);
    client_.send(std::move(request));
    // Each piece is seen before the next is sent, so the bar moves over several frames.
    for (std::size_t seen = kPiece; seen < body.size(); seen += kPiece) {
        ASSERT_TRUE(loop_.runUntil([&] { return !downloads.empty() && downloads.back().first >= seen; }));
        // At least one piece is still held back here, so the reply can't be complete.
        EXPECT_FALSE(finish.called);
        server.sendNextPiece();
    }
    ASSERT_TRUE(loop_.runUntil([&] { return finish.called; }));

    ASSERT_TRUE(finish.response);
    EXPECT_EQ(finish.response->body, body);
    ASSERT_GE(downloads.size(), 2u);
    for (std::size_t i = 1; i < downloads.size(); ++i) EXPECT_GE(downloads[i].first, downloads[i - 1].first);
    EXPECT_EQ(downloads.back(), std::make_pair(std::uint64_t{body.size()}, std::uint64_t{body.size()}));
}

TEST_F(CurlHttpClientTest, CallsBackOnlyFromPoll) {
    LoopbackServer server(Behaviour::Reply, CannedReply{200, {}, "done"});
    Request request;
    request.url = server.url();
    request.body = FormBody{{{"a", "1"}}};
    bool calledOutsidePoll = false;
    // The |= remembers a single call made outside poll, whatever later calls do.
    const auto check = [&] { calledOutsidePoll |= !loop_.insidePoll(); };
    request.onUploadProgress = [&](std::uint64_t, std::uint64_t) { check(); };
    request.onDownloadProgress = [&](std::uint64_t, std::uint64_t) { check(); };
    Finish finish;
    request.onFinished = [&](const Completion&, const Response*) {
        check();
        finish.called = true;
    };
    // Set before sending, so the reply can't arrive during the polling that gets the request out.
    server.holdReplies();
    client_.send(std::move(request));
    ASSERT_TRUE(loop_.runUntil([&] { return !server.requests().empty(); }));
    // The whole reply is waiting on the socket, yet nothing is delivered until the next poll.
    server.releaseReplies();
    // Waits without polling; if the client called back from a thread of its own, finish.called
    // could already be set at the next check.
    ASSERT_TRUE(server.waitForReplies(1, 5s));
    EXPECT_FALSE(finish.called);
    ASSERT_TRUE(loop_.runUntil([&] { return finish.called; }));
    EXPECT_FALSE(calledOutsidePoll);
}

TEST_F(CurlHttpClientTest, ACompletionMaySendTheNextRequest) {
    LoopbackServer server(Behaviour::Reply, CannedReply{200, {}, "again"});
    Finish second;
    Request first;
    first.url = server.url("/first");
    // Sends on the same client from inside its own completion, so poll has to cope with a request
    // being added while it delivers results.
    first.onFinished = [&](const Completion&, const Response*) {
        Request next;
        next.url = server.url("/second");
        recordInto(next, second);
        client_.send(std::move(next));
    };
    client_.send(std::move(first));
    ASSERT_TRUE(loop_.runUntil([&] { return second.called; }));
    EXPECT_EQ(second.completion.state, State::Finished);
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].target, "/second");
}

TEST_F(CurlHttpClientTest, ARequestThatCannotStartFailsFromPollWithoutTouchingTheServer) {
    LoopbackServer server;
    struct Case {
        const char* what;
        Request request;
        std::string messagePart;
    };
    std::vector<Case> cases;
    cases.push_back({"missing file", {}, "nowhere.kzi"});
    cases.back().request.body = MultipartBody{
        {MultipartPart::filePart("kzi_file", (folder_ / "nowhere.kzi").string(), "nowhere.kzi")}};
    // With the line break passed on, X-Injected would reach the server as a header of its own; the
    // request has to fail instead. The message has to name the header but must not show its value.
    cases.push_back({"line break in a header", {}, "api_token"});
    cases.back().request.headers = {{"api_token", "SECRET\r\nX-Injected: 1"}};

    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Points at a running server, so the failure comes from the request itself and the empty
        // request list at the end means something.
        c.request.url = server.url();
        Finish finish;
        recordInto(c.request, finish);
        const RequestHandle handle = client_.send(std::move(c.request));
        // Even a request that cannot start is reported from poll, so the caller's callback does
        // not run inside send().
        EXPECT_FALSE(finish.called);
        EXPECT_FALSE(handle.finished());
        ASSERT_TRUE(loop_.runUntil([&] { return finish.called; }));
        EXPECT_TRUE(handle.finished());
        EXPECT_EQ(finish.completion.state, State::Error);
        EXPECT_FALSE(finish.response.has_value());
        EXPECT_NE(finish.completion.failureMessage.find(c.messagePart), std::string::npos)
            << finish.completion.failureMessage;
        EXPECT_EQ(finish.completion.failureMessage.find("SECRET"), std::string::npos);
    }
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace kzc::http
