// Every end state provoked for real on 127.0.0.1, and whether a reply comes with it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/http/curl_http_client.h"
#include "poll_loop.h"
#include "self_signed_tls_server.h"
#include "support/loopback_server.h"

namespace kzc::http {
namespace {

using namespace std::chrono_literals;
using kzc::test_support::Behaviour;
using kzc::test_support::CannedReply;
using kzc::test_support::ClosedPort;
using kzc::test_support::LoopbackServer;
using kzc::test_support::UnacceptingListener;
using testing::PollLoop;

// The phase a case is cut in: BeforeFirstPoll aborts before any poll() has run, while the two
// After values poll until a progress callback shows that the phase was reached.
enum class AbortWhen { Never, BeforeFirstPoll, AfterRequestSent, AfterReplyStarted };

// The shared_ptr<void> hides the server's type but still runs its real destructor, so the server
// lives as long as a copy of the Target does.
struct Target {
    std::shared_ptr<void> keepAlive;
    std::string url;
};

// Returns a factory, not a server: kScenarios is built during static initialisation, and no server
// exists until the test calls target(). The arguments are captured by copy because that call comes
// long after serve() has returned.
template <class Server, class... Args>
std::function<Target()> serve(Args... args) {
    return [=] {
        auto server = std::make_shared<Server>(args...);
        return Target{server, server->url("/request")};
    };
}

struct Scenario {
    const char* name;
    std::function<Target()> target;
    // While the connection is pending, whichever limit ends first gives ConnectionTimedOut: 5 s
    // with a 300 ms connectTimeout does, and so does 300 ms with 5 s. Once the connection is
    // accepted, running out of timeout gives TimedOut.
    std::chrono::milliseconds timeout;
    std::chrono::milliseconds connectTimeout;
    AbortWhen abort;
    State expected;
    // Zero is not the same as nothing: the two never-accepted cases expect a Response whose
    // statusCode is 0, a refused connection expects none.
    std::optional<int> status;             // nothing: no Response
    // Must be set for a Finished case, whose download check dereferences it without asking.
    std::optional<std::size_t> bodyBytes;  // of the Response, when the case fixes it
};

void PrintTo(const Scenario& scenario, std::ostream* out) {
    *out << scenario.name;
}

// Must stay above kScenarios, which copies it during static initialisation in order of definition.
// The stalled and cut-off cases expect 128 of these 256 bytes.
const CannedReply kStalled{202, {}, std::string(256, 's')};

class EndStates : public ::testing::TestWithParam<Scenario> {};

TEST_P(EndStates, EndAsTheServiceFails) {
    const Scenario& s = GetParam();
    // Declared before the client and so destroyed after it: the server is still there while the
    // client shuts down.
    const Target target = s.target();
    CurlHttpClient client;
    PollLoop loop(client);

    Request request;
    request.url = target.url;
    request.timeout = s.timeout;
    request.connectTimeout = s.connectTimeout;
    request.body = FormBody{{{"mode", "analysis"}}};
    bool uploadDone = false;
    bool replyStarted = false;
    request.onUploadProgress = [&](std::uint64_t sent, std::uint64_t total) { uploadDone = sent == total; };
    std::pair<std::uint64_t, std::uint64_t> lastDownload;
    request.onDownloadProgress = [&](std::uint64_t received, std::uint64_t total) {
        replyStarted = received > 0;
        lastDownload = {received, total};
    };
    int calls = 0;
    Completion completion;
    std::optional<Response> response;
    // The Response is copied because the checks read it after the callback has returned. A null
    // pointer leaves response empty, which tells "no Response" from a statusCode of 0.
    request.onFinished = [&](const Completion& c, const Response* r) {
        ++calls;
        completion = c;
        if (r) response = *r;
    };

    RequestHandle handle = client.send(std::move(request));
    if (s.abort == AbortWhen::BeforeFirstPoll) handle.abort();
    if (s.abort == AbortWhen::AfterRequestSent) {
        ASSERT_TRUE(loop.runUntil([&] { return uploadDone; }));
    }
    if (s.abort == AbortWhen::AfterReplyStarted) {
        ASSERT_TRUE(loop.runUntil([&] { return replyStarted; }));
    }
    // BeforeFirstPoll comes through here as well, so its handle is aborted twice and onFinished
    // must still run just once.
    if (s.abort != AbortWhen::Never) handle.abort();

    // EndlessReply has a 20 s timeout, so an Error within these 5 s comes from the reply limit and
    // not from the clock.
    ASSERT_TRUE(loop.runUntil([&] { return calls > 0; }, 5s));
    loop.runUntil([] { return false; }, 50ms);  // nothing more arrives afterwards
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(handle.finished());
    EXPECT_EQ(client.activeCount(), 0u);

    EXPECT_EQ(stateName(completion.state), stateName(s.expected)) << completion.failureMessage;
    // A 402 reply counts as Finished, so RefusedByStatus must have an empty failureMessage, as
    // must an aborted request.
    const bool failure = s.expected != State::Finished && s.expected != State::Aborted;
    EXPECT_EQ(completion.failureMessage.empty(), !failure) << completion.failureMessage;
    if (!s.status) {
        EXPECT_FALSE(response.has_value()) << "status " << response->statusCode;
    } else {
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->statusCode, *s.status);
        if (s.bodyBytes) {
            EXPECT_EQ(response->body.size(), *s.bodyBytes);
        }
    }
    // A whole reply reads as complete at the end, whether or not its length was announced.
    if (s.expected == State::Finished) {
        // ChunkedReply announces no length, yet its last call must read {7, 7}, for the 7 bytes of
        // its body.
        EXPECT_EQ(lastDownload, std::make_pair(std::uint64_t{*s.bodyBytes}, std::uint64_t{*s.bodyBytes}));
    }
}

// Limits that must not be reached are long; the ones a case provokes are well under a second.
const Scenario kScenarios[] = {
    {"RefusedConnection", serve<ClosedPort>(), 5s, 5s, AbortWhen::Never, State::Error, {}, {}},
    {"NeverAccepted",
     serve<UnacceptingListener>(),
     5s,
     300ms,
     AbortWhen::Never,
     State::ConnectionTimedOut,
     0,
     {}},
    {"NeverAcceptedWithinTheWholeLimit",
     serve<UnacceptingListener>(),
     300ms,
     5s,
     AbortWhen::Never,
     State::ConnectionTimedOut,
     0,
     {}},
    {"AcceptedNeverAnswered",
     serve<LoopbackServer>(Behaviour::NeverAnswer, CannedReply{}),
     400ms,
     5s,
     AbortWhen::Never,
     State::TimedOut,
     {},
     {}},
    {"StalledAfterHeaders", serve<LoopbackServer>(Behaviour::StallAfterHeaders, kStalled), 400ms, 5s,
     AbortWhen::Never, State::TimedOut, 202, 128},
    {"ClosedWithoutReply",
     serve<LoopbackServer>(Behaviour::CloseWithoutReply, CannedReply{}),
     5s,
     5s,
     AbortWhen::Never,
     State::Error,
     {},
     {}},
    {"ClosedMidReply", serve<LoopbackServer>(Behaviour::CloseMidReply, kStalled), 5s, 5s, AbortWhen::Never,
     State::Error, 202, 128},
    {"EndlessReply", serve<LoopbackServer>(Behaviour::EndlessReply, CannedReply{}), 20s, 5s, AbortWhen::Never,
     State::Error, 200, kDefaultReplyLimit},
    {"RefusedByStatus", serve<LoopbackServer>(Behaviour::Reply, CannedReply{402, {}, "{}"}), 5s, 5s,
     AbortWhen::Never, State::Finished, 402, 2},
    {"ChunkedReply", serve<LoopbackServer>(Behaviour::ReplyChunked, CannedReply{200, {}, "{\"a\":1}"}), 5s,
     5s, AbortWhen::Never, State::Finished, 200, 7},
    {"AbortedBeforeSending",
     serve<LoopbackServer>(Behaviour::NeverAnswer, CannedReply{}),
     5s,
     5s,
     AbortWhen::BeforeFirstPoll,
     State::Aborted,
     {},
     {}},
    {"AbortedWhileWaiting",
     serve<LoopbackServer>(Behaviour::NeverAnswer, CannedReply{}),
     5s,
     5s,
     AbortWhen::AfterRequestSent,
     State::Aborted,
     {},
     {}},
    {"AbortedMidReply",
     serve<LoopbackServer>(Behaviour::StallAfterHeaders, kStalled),
     5s,
     5s,
     AbortWhen::AfterReplyStarted,
     State::Aborted,
     202,
     {}},
};

// The scenario's name becomes the end of the test's name, where gtest accepts letters, digits and
// underscores and wants no duplicates.
INSTANTIATE_TEST_SUITE_P(Loopback, EndStates, ::testing::ValuesIn(kScenarios),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(EndStatesPartialReply, ATimedOutReplyKeepsWhatArrived) {
    LoopbackServer server(Behaviour::StallAfterHeaders, kStalled);
    CurlHttpClient client;
    PollLoop loop(client);
    Request request;
    request.url = server.url();
    request.timeout = 300ms;
    std::optional<Response> response;
    bool done = false;
    request.onFinished = [&](const Completion&, const Response* r) {
        done = true;
        if (r) response = *r;
    };
    // The returned handle is dropped at once; the request must run on without it, up to its
    // timeout.
    client.send(std::move(request));
    ASSERT_TRUE(loop.runUntil([&] { return done; }));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, std::string(128, 's'));
    // The header keeps the announced 256 although 128 bytes arrived, so a caller can tell that the
    // body was cut short.
    EXPECT_EQ(response->header("Content-Length"), "256");
}

TEST(EndStatesTls, AnUntrustedCertificateIsAnErrorWithoutAReply) {
    testing::SelfSignedTlsServer server;
    CurlHttpClient client;
    PollLoop loop(client);
    Request request;
    request.url = server.url();
    request.timeout = 3s;
    std::optional<Completion> completion;
    bool replied = false;
    request.onFinished = [&](const Completion& c, const Response* r) {
        completion = c;
        replied = r != nullptr;
    };
    client.send(std::move(request));
    ASSERT_TRUE(loop.runUntil([&] { return completion.has_value(); }));
    EXPECT_EQ(stateName(completion->state), stateName(State::Error)) << completion->failureMessage;
    EXPECT_FALSE(replied);
    // The message must name the certificate, so an Error for another reason, such as a refused
    // connection, does not pass.
    EXPECT_NE(completion->failureMessage.find("certificate"), std::string::npos)
        << completion->failureMessage;
    // The server counts a handshake once SSL_accept succeeds, so 0 means the client broke off
    // before that.
    EXPECT_EQ(server.handshakes(), 0);
}

}  // namespace
}  // namespace kzc::http
