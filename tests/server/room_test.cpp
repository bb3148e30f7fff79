// The connection total under attack: slow clients from many addresses fill it, and the service
// makes room for newcomers by closing the connections that hold a place without using it,
// never an upload that keeps the minimum rate.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "balancer.h"
#include "raw_client.h"
#include "server_fixture.h"
#include "service_process.h"

namespace kzc::server_test {
namespace {

using RoomTest = ServerTest;

// 560 slow clients over 249 addresses, at most 3 each, hold unfinished request heads against
// the 512-connection total; 16 operators log in meanwhile.
TEST_F(RoomTest, SlowClientsOverManyAddressesDoNotCrowdOutLogins) {
    constexpr int kSlowClients = 560;
    constexpr int kAddresses = 249;
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < kSlowClients; ++i) {
        const std::string source = "127.0.1." + std::to_string(1 + i % kAddresses);
        auto c = std::make_unique<RawClient>(source, service->port());
        ASSERT_TRUE(c->connected()) << i;
        c->send("POST /member HTTP/1.1\r\nHost: kzc\r\n");
        slow.push_back(std::move(c));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int through = 0;
    for (int i = 0; i < 16; ++i) {
        Reply r =
            post(base + "member", loginForm(kEmail, kPassword), "application/x-www-form-urlencoded", {}, 5);
        if (r.status == 200) ++through;
    }
    EXPECT_GE(through, 15);
    RecordProperty("logins_through_of_16", through);
}

class SlowBodyRoomTest : public ServerTest {
  protected:
    void adjust(server::ServiceOptions& options) override {
        options.limits.maxConnections = 4;
        options.limits.minBodyBytesPerSecond = 512 * 1024;
        options.limits.bodyGraceSeconds = 60;  // the rate decides here, not the grace's end
    }
};

// With every place taken by uploads, a newcomer ends the slowest body under the minimum rate:
// a record sent a little above that rate finishes and is analysed.
TEST_F(SlowBodyRoomTest, AnUploadAtTheMinimumRateIsNeverTheOneClosed) {
    const std::string record = recordFile();
    const std::string body = appUpload(record).body();
    const std::string t = token();
    auto headOf = [&](std::size_t length) {
        return "POST /request HTTP/1.1\r\nHost: kzc\r\napi_token: " + t +
               "\r\nContent-Type: " + Multipart::contentType() +
               "\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
    };
    // Three trickling bodies and an upload at 600 kB/s take the four places.
    std::vector<std::unique_ptr<RawClient>> tricklers;
    for (int i = 0; i < 3; ++i) {
        tricklers.push_back(
            std::make_unique<RawClient>("127.0.0." + std::to_string(20 + i), service->port()));
        tricklers.back()->send(headOf(body.size()) + body.substr(0, 1000));
    }
    RawClient legit("127.0.0.30", service->port());
    legit.send(headOf(body.size()));
    std::thread sender([&] {
        // Every 100 ms by the clock, not after each send, so that a late wake-up on a busy
        // machine is caught up and the rate stays 600 kB/s on average.
        constexpr std::size_t kChunk = 60 * 1024;
        const auto start = Clock::now();
        int n = 0;
        for (std::size_t at = 0; at < body.size(); at += kChunk) {
            legit.send(body.substr(at, kChunk));
            std::this_thread::sleep_until(start + std::chrono::milliseconds(100) * ++n);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // Newcomers: the first needs a place, and a trickler gives it up.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(login().status, 200) << i;
    int closed = 0;
    for (auto& c : tricklers) closed += c->closedBy(Clock::now() + std::chrono::milliseconds(500)) ? 1 : 0;
    EXPECT_GE(closed, 1);
    sender.join();
    std::string reply;
    legit.closedBy(Clock::now() + std::chrono::seconds(10), &reply);
    EXPECT_NE(reply.find("HTTP/1.1 200"), std::string::npos) << reply.substr(0, 300);
    EXPECT_EQ(service->database().analysisCount(), 1);
}

// Out of file descriptors (ulimit -n 64, 100 connections held), the service rests instead of
// spinning on its listening socket, says so once a second, and serves again once they close.
TEST(FileDescriptorTest, OutOfDescriptorsTheServiceWaitsAndSaysSoOnceASecond) {
    const auto root = std::filesystem::temp_directory_path() / "kzc-server-descriptors";
    std::filesystem::remove_all(root);
    ASSERT_TRUE(addAccountTo(root / "data", kEmail, kPassword, 5));
    const auto log = root / "service.log";
    auto service = ServiceProcess::start(root / "data", log, {}, 64);
    ASSERT_TRUE(service);
    const std::uint16_t port = portOf(service->base());
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 100; ++i) {
        held.push_back(std::make_unique<RawClient>("127.0.2." + std::to_string(1 + i % 5), port));
        held.back()->send("GET /health HTTP/1.1\r\n");
    }
    const double cpuBefore = service->cpuSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    const double cpu = service->cpuSeconds() - cpuBefore;
    held.clear();
    std::ifstream in(log);
    std::string line;
    int said = 0;
    while (std::getline(in, line)) said += line.find("out of file descriptors") != std::string::npos ? 1 : 0;
    EXPECT_GE(said, 1);
    EXPECT_LE(said, 4) << "once a second";
    // Before: a whole core for as long as the connections were held.
    EXPECT_LT(cpu, 0.5) << "CPU seconds while out of descriptors";
    RecordProperty("cpu_ms_in_3_s", static_cast<int>(cpu * 1000));
    Reply r = post(service->base() + "member", loginForm(kEmail, kPassword),
                   "application/x-www-form-urlencoded", {}, 10);
    EXPECT_EQ(r.status, 200) << r.body;
    service->stop();
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace kzc::server_test
