// Clients that trickle or never finish must not lock others out, and refusals at the headers
// must not wait for a body. Raw sockets, so that requests can be sent as slowly as wanted.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/base/debug_log.h"
#include "raw_client.h"
#include "server_fixture.h"

namespace kzc::server_test {
namespace {

class LockoutTest : public ServerTest {
  protected:
    void adjust(server::ServiceOptions& options) override {
        options.limits.headerSeconds = 2;
        options.limits.bodyGraceSeconds = 1;
    }
    std::uint16_t port() const { return service->port(); }
};

TEST_F(LockoutTest, SlowClientsAreCutOffAndOthersStillGetThrough) {
    kzc::CaptureLog log;
    std::vector<std::unique_ptr<RawClient>> slow;
    // 200 slow header blocks spread over many addresses, 70 from one address, and a few
    // bodies that crawl.
    for (int i = 0; i < 200; ++i)
        slow.push_back(std::make_unique<RawClient>("127.0.0." + std::to_string(2 + i % 249), port()));
    for (int i = 0; i < 70; ++i) slow.push_back(std::make_unique<RawClient>("127.0.0.251", port()));
    const std::size_t headerClients = slow.size();
    for (int i = 0; i < 4; ++i) slow.push_back(std::make_unique<RawClient>("127.0.0.252", port()));
    for (std::size_t i = 0; i < slow.size(); ++i) {
        ASSERT_TRUE(slow[i]->connected()) << i;
        if (i < headerClients)
            slow[i]->send("POST /member HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        else
            slow[i]->send(
                "POST /member HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                "application/x-www-form-urlencoded\r\n"
                "Content-Length: 60000\r\n\r\nmode=login");
    }
    std::atomic<bool> trickling{true};
    std::thread trickle([&] {
        while (trickling) {
            for (std::size_t i = 0; i < slow.size(); ++i)
                slow[i]->send(i < headerClients ? "X-Slow: 1\r\n" : "&");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });

    // A normal client logs in and uploads, each within two seconds.
    Reply l = post(base + "member", loginForm(kEmail, kPassword), "application/x-www-form-urlencoded", {}, 2);
    ASSERT_EQ(l.status, 200) << "login locked out";
    Reply u = post(base + "request", appUpload(recordFile()).body(), Multipart::contentType(),
                   {"api_token: " + parsed(l)["api_token"].get<std::string>()}, 2);
    EXPECT_EQ(u.status, 200) << "upload locked out";

    // Every slow connection ends: those over the address limit at once, the others at the
    // header deadline or for their body rate, however they go on trickling.
    const auto until = Clock::now() + std::chrono::seconds(6);
    int stillOpen = 0;
    for (auto& c : slow) stillOpen += c->closedBy(until) ? 0 : 1;
    trickling = false;
    trickle.join();
    EXPECT_EQ(stillOpen, 0);
    EXPECT_EQ(log.countContaining("cut: header block not complete in time"), 200 + 32);
    EXPECT_EQ(log.countContaining("cut: body slower than the minimum rate"), 4);
}

// An account with no analyses left is let past the headers: a record it had analysed already is
// answered from the store, and a new one gets its 403 after the look-up (UploadTest).
TEST_F(LockoutTest, UploadsWithoutAValidTokenAreRefusedAtTheHeaders) {
    const std::string t = token();
    struct Case {
        const char* what;
        std::string tokenLine;
        const char* status;
    } cases[] = {
        {"no token", "", "HTTP/1.1 401"},
        {"not a token", "api_token: not-a-token\r\n", "HTTP/1.1 401"},
    };
    for (const Case& k : cases) {
        RawClient c("127.0.0.1", port());
        ASSERT_TRUE(c.connected());
        // 15 MiB announced, none sent: the reply must come without waiting for the body.
        c.send("POST /request HTTP/1.1\r\nHost: 127.0.0.1\r\n" + k.tokenLine +
               "Content-Type: " + Multipart::contentType() + "\r\nContent-Length: 15728640\r\n\r\n");
        std::string reply;
        c.closedBy(Clock::now() + std::chrono::seconds(5), &reply);
        EXPECT_EQ(reply.rfind(k.status, 0), 0u) << k.what << ": " << reply;
        EXPECT_NE(reply.find("application/json"), std::string::npos) << k.what;
    }
    // A valid token still uploads, and nothing of the refused bodies stayed.
    EXPECT_EQ(upload(t, appUpload(recordFile())).status, 200);
    EXPECT_EQ(service->database().analysisCount(), 1);
}

}  // namespace
}  // namespace kzc::server_test
