// Heads the HTTP library would refuse with its own HTML page are refused by the service in
// JSON, spoken over raw TCP so that they reach the service exactly as written.
#include <gtest/gtest.h>

#include <thread>

#include "raw_client.h"
#include "server_fixture.h"

namespace kzc::server_test {
namespace {

// Runs the service from ServerTest and talks to it over a bare socket, because an HTTP client
// would not send heads this malformed.
class HeadRefusalTest : public ServerTest {
  protected:
    // Sends `bytes` in `pieces` parts a little apart and reads the reply until the service closes.
    std::string exchange(const std::string& bytes, int pieces = 1) {
        RawClient c("127.0.0.1", service->port());
        EXPECT_TRUE(c.connected());
        // Rounding up keeps the number of sends within `pieces`: 100 bytes in 6 pieces give a step
        // of 17, five full sends and one of 15. With one piece the step is longer than the text,
        // so it goes out whole.
        const std::size_t step = bytes.size() / static_cast<std::size_t>(pieces) + 1;
        for (std::size_t at = 0; at < bytes.size(); at += step) {
            c.send(bytes.substr(at, step));
            // The pause makes it likely that the service reads the pieces one by one rather than
            // joined together.
            if (pieces > 1) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::string reply;
        // The end of the reply is known by the close alone, so a connection still open after five
        // seconds fails the test even if the reply was right.
        EXPECT_TRUE(c.closedBy(Clock::now() + std::chrono::seconds(5), &reply));
        return reply;
    }
};

// The match starts at a line end, so the status line and the tail of a longer name do not count.
// The 4 added below are that line end, the colon and the blank. Names must match in case, and a
// missing header gives an empty string.
std::string headerValue(const std::string& reply, const std::string& name) {
    const std::size_t at = reply.find("\r\n" + name + ": ");
    if (at == std::string::npos) return {};
    const std::size_t start = at + name.size() + 4;
    return reply.substr(start, reply.find("\r\n", start) - start);
}

TEST_F(HeadRefusalTest, MalformedTooLongAndUnsupportedHeadsGetJson) {
    // Put into the cases that are not about a missing Host, so that its absence is not what gets
    // them refused.
    const std::string host = "Host: 127.0.0.1\r\n";
    struct Case {
        const char* what;
        std::string request;
        int status;
    } cases[] = {
        {"request line over 8 KiB", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n" + host + "\r\n", 414},
        {"request line never ending", "GET /" + std::string(20000, 'a'), 414},
        {"header line over the block limit",
         "GET / HTTP/1.1\r\n" + host + "X-Big: " + std::string(17000, 'b') + "\r\n\r\n", 431},
        {"many header lines",
         "GET / HTTP/1.1\r\n" + host +
             [] {
                 std::string many;
                 // These 150 lines come to 1540 bytes, far less than the head served at the end of
                 // the next test, so it is their number that is refused and not their size.
                 for (int i = 0; i < 150; ++i) many += "X-H" + std::to_string(i) + ": v\r\n";
                 return many;
             }() +
             "\r\n",
         431},
        {"no version", "GET /\r\n" + host + "\r\n", 400},
        {"garbage line", "\x01\x02 nonsense\r\n\r\n", 400},
        {"blank in the method", "G ET / HTTP/1.1\r\n" + host + "\r\n", 400},
        {"HTTP/2.0", "GET / HTTP/2.0\r\n" + host + "\r\n", 505},
        {"HTTP/0.9", "GET / HTTP/0.9\r\n" + host + "\r\n", 505},
        {"HTTP/1.1 without Host", "GET / HTTP/1.1\r\n\r\n", 400},
        {"header without colon", "GET / HTTP/1.1\r\n" + host + "Nonsense\r\n\r\n", 400},
        {"folded header", "GET / HTTP/1.1\r\n" + host + "X-A: 1\r\n continued\r\n\r\n", 400},
        {"blank before the colon", "GET / HTTP/1.1\r\n" + host + "X-A : 1\r\n\r\n", 400},
        {"length not a number", "POST /member HTTP/1.1\r\n" + host + "Content-Length: 12abc\r\n\r\n", 400},
        {"two different lengths",
         "POST /member HTTP/1.1\r\n" + host + "Content-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", 400},
        {"length past 64 bits",
         "POST /member HTTP/1.1\r\n" + host + "Content-Length: 99999999999999999999999\r\n\r\n", 413},
    };
    for (const auto& c : cases) {
        const std::string reply = exchange(c.request);
        // A search that may match at position 0 alone, so the reply must begin with this status.
        // The blank after the number closes it off.
        ASSERT_EQ(reply.rfind("HTTP/1.1 " + std::to_string(c.status) + " ", 0), 0u) << c.what << "\n"
                                                                                    << reply.substr(0, 200);
        EXPECT_NE(headerValue(reply, "Content-Type").find("application/json"), std::string::npos) << c.what;
        EXPECT_EQ(headerValue(reply, "Cache-Control"), "no-store") << c.what;
        EXPECT_EQ(headerValue(reply, "X-Content-Type-Options"), "nosniff") << c.what;
        auto body = json::parse(reply.substr(reply.find("\r\n\r\n") + 4));
        ASSERT_TRUE(body) << c.what;
        EXPECT_EQ((*body)["code"], c.status) << c.what;
        EXPECT_TRUE((*body)["msg"].is_string()) << c.what;
    }
    // The service goes on serving.
    EXPECT_EQ(login().status, 200);
}

TEST_F(HeadRefusalTest, HeadsThatArriveInPiecesAreServed) {
    const std::string form = loginForm(kEmail, kPassword);
    // Both versions must be served when the head and the form arrive in up to six parts, wherever
    // the cuts fall.
    for (const std::string version : {"HTTP/1.1", "HTTP/1.0"}) {
        const std::string reply = exchange("POST /member " + version +
                                               "\r\nHost: 127.0.0.1\r\nContent-Type: "
                                               "application/x-www-form-urlencoded\r\nContent-Length: " +
                                               std::to_string(form.size()) + "\r\n\r\n" + form,
                                           6);
        EXPECT_EQ(reply.substr(0, 7), "HTTP/1.") << reply.substr(0, 200);
        // "HTTP/1.1" fills positions 0 to 7, so the status with its blanks sits at 8 to 12. The
        // minor version of the reply is left open.
        EXPECT_EQ(reply.substr(8, 5), " 200 ") << reply.substr(0, 200);
        EXPECT_NE(reply.find("\"api_token\""), std::string::npos) << version;
    }
    // The largest head taken is one the HTTP library can hold.
    std::string large = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // With Host this makes 100 header lines, and the whole head is 15766 bytes: large in number
    // and in size at once, yet served.
    for (int i = 0; i < 99; ++i) large += "X-H" + std::to_string(i) + ": " + std::string(150, 'v') + "\r\n";
    const std::string reply = exchange(large + "\r\n");
    EXPECT_EQ(reply.substr(8, 5), " 200 ") << reply.substr(0, 300);
}

}  // namespace
}  // namespace kzc::server_test
