// A balancer names each client in a PROXY header before the request. The header is parsed with
// every bound checked; the service takes it only from the listed balancers, and then counts,
// throttles and logs the named client.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <memory>
#include <thread>
#include <vector>

#include "platform/base/debug_log.h"
#include "raw_client.h"
#include "server/http/peer_list.h"
#include "server/http/proxy_header.h"
#include "server_fixture.h"

namespace kzc::server_test {
namespace {

using server::ProxyHeader;
using State = ProxyHeader::State;

std::string bytesOf(int family, const char* text) {
    unsigned char out[16] = {};
    EXPECT_EQ(inet_pton(family, text, out), 1) << text;
    return std::string(reinterpret_cast<const char*>(out), family == AF_INET ? 4 : 16);
}

// Two bytes, high byte first: 40001 is 0x9c41 and becomes 9c 41. v2 writes its length field with
// this too, so values above 0xffff would lose their upper bits.
std::string port(unsigned p) {
    return {static_cast<char>(p >> 8), static_cast<char>(p & 0xff)};
}

// Version 2: signature, version and command, family and transport, length, then `body`.
std::string v2(unsigned char versionCommand, unsigned char family, const std::string& body,
               std::size_t length = std::string::npos) {
    // Without a `length` the field tells the truth about `body`. A case passes its own to make a
    // header that claims more or fewer bytes than follow.
    if (length == std::string::npos) length = body.size();
    // The signature has a zero byte in its middle, so its 12 bytes are counted out; read as a C
    // string it would end after four.
    return std::string("\r\n\r\n\0\r\nQUIT\n", 12) + static_cast<char>(versionCommand) +
           static_cast<char>(family) + port(static_cast<unsigned>(length)) + body;
}

// 0x21 is version 2 with the PROXY command, 0x11 is IPv4 over a stream. The addresses and ports
// take 4 + 4 + 2 + 2 = 12 bytes, so with the 16 fixed bytes the header is 28 long. `tlvs` lies
// behind the ports and counts in the length field.
std::string tcp4(const char* source, const std::string& tlvs = "") {
    return v2(0x21, 0x11,
              bytesOf(AF_INET, source) + bytesOf(AF_INET, "10.0.0.11") + port(40001) + port(8600) + tlvs);
}

// As tcp4, with 16-byte addresses: 16 + 16 + 2 + 2 = 36 bytes behind the 16 fixed ones, 52 in all.
std::string tcp6(const char* source) {
    return v2(0x21, 0x21,
              bytesOf(AF_INET6, source) + bytesOf(AF_INET6, "fd00::11") + port(40001) + port(8600));
}

// Command 0 is LOCAL: the balancer speaks for itself, so the connection keeps its own peer
// address. The header is the 16 fixed bytes alone.
const std::string kLocal = v2(0x20, 0x00, "");

std::string sourceText(const ProxyHeader& h) {
    if (!h.hasSource) return "";
    // INET6_ADDRSTRLEN has room for the longest text of either family, so one buffer serves both
    // branches.
    char text[INET6_ADDRSTRLEN] = "";
    if (h.source.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&h.source)->sin_addr, text, sizeof text);
    else
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&h.source)->sin6_addr, text, sizeof text);
    const auto p = reinterpret_cast<const sockaddr_in*>(&h.source)->sin_port;  // same offset in both
    return std::string(text) + " " + std::to_string(ntohs(p));
}

// Runs the parser alone, without a service. Complete carries the header's length and perhaps a
// source, Incomplete means more bytes could still make it valid, and Invalid means no further
// bytes can.
TEST(ProxyHeaderTest, BothFormsAreParsedWithEveryBoundChecked) {
    const std::string request = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    // The invalid version 2 cases reuse its 12 address bytes, full4.substr(16), so that they
    // differ from a good header in the one field they test.
    const std::string full4 = tcp4("192.0.2.7");
    struct Case {
        const char* what;
        std::string bytes;
        State state;
        std::size_t length;  // when complete
        std::string source;  // "address port", or empty: the peer's own address stands
    };
    // Some rows turn on a byte count. The two TLVs take 3 + 2 and 3 + 0 bytes, so that header ends
    // at 28 + 8 = 36. A TLV claiming 5 bytes with 2 left is invalid, as is one with 2 of its 3
    // head bytes. The claimed length 0xffff is refused at once instead of waited for. The version
    // 1 line without an end has 11 + 100 = 111 bytes, past the 107 allowed, while a shorter
    // unfinished line is still incomplete.
    const Case cases[] = {
        {"v2 TCP4, request behind", full4 + request, State::Complete, 28, "192.0.2.7 40001"},
        {"v2 TCP6", tcp6("2001:db8::7"), State::Complete, 52, "2001:db8::7 40001"},
        {"v2 TLVs skipped", tcp4("192.0.2.7", std::string("\x04\x00\x02xy\x01\x00\x00", 8)), State::Complete,
         36, "192.0.2.7 40001"},
        {"v2 LOCAL health check", kLocal + request, State::Complete, 16, ""},
        {"v2 LOCAL with addresses", v2(0x20, 0x11, std::string(12, '\x01')), State::Complete, 28, ""},
        {"v2 PROXY, family unspecified", v2(0x21, 0x00, ""), State::Complete, 16, ""},
        {"v2 signature only", full4.substr(0, 12), State::Incomplete, 0, ""},
        {"v2 half the signature", full4.substr(0, 7), State::Incomplete, 0, ""},
        {"v2 fixed part only", full4.substr(0, 16), State::Incomplete, 0, ""},
        {"v2 addresses cut short", full4.substr(0, 27), State::Incomplete, 0, ""},
        {"v2 wrong signature byte", std::string("\r\n\r\n\0\r\nQUIT\r", 12) + full4.substr(12),
         State::Invalid, 0, ""},
        {"v2 version 1 nibble", v2(0x11, 0x11, full4.substr(16)), State::Invalid, 0, ""},
        {"v2 unknown command", v2(0x22, 0x11, full4.substr(16)), State::Invalid, 0, ""},
        {"v2 datagram", v2(0x21, 0x12, full4.substr(16)), State::Invalid, 0, ""},
        {"v2 local socket path", v2(0x21, 0x31, std::string(216, 'p')), State::Invalid, 0, ""},
        {"v2 unknown family", v2(0x21, 0x41, full4.substr(16)), State::Invalid, 0, ""},
        {"v2 length short of the addresses", v2(0x21, 0x11, full4.substr(16, 8)), State::Invalid, 0, ""},
        {"v2 length short of TCP6 addresses", v2(0x21, 0x21, std::string(20, '\x01')), State::Invalid, 0, ""},
        {"v2 TLV past the end", tcp4("192.0.2.7", std::string("\x04\x00\x05xy", 5)), State::Invalid, 0, ""},
        {"v2 TLV head cut", tcp4("192.0.2.7", std::string("\x04\x00", 2)), State::Invalid, 0, ""},
        {"v2 length beyond the cap", v2(0x21, 0x11, full4.substr(16), 0xffff), State::Invalid, 0, ""},
        {"v1 TCP4", "PROXY TCP4 192.0.2.9 10.0.0.11 5555 8600\r\n" + request, State::Complete, 42,
         "192.0.2.9 5555"},
        {"v1 TCP6", "PROXY TCP6 2001:db8::9 fd00::11 65535 8600\r\n", State::Complete, 44,
         "2001:db8::9 65535"},
        {"v1 UNKNOWN", "PROXY UNKNOWN\r\n", State::Complete, 15, ""},
        {"v1 UNKNOWN with addresses", "PROXY UNKNOWN 1 2 3 4\r\n", State::Complete, 23, ""},
        {"v1 line not ended", "PROXY TCP4 192.0.2.9 10.0.0.11", State::Incomplete, 0, ""},
        {"v1 signature begun", "PRO", State::Incomplete, 0, ""},
        {"v1 bare newline", "PROXY TCP4 192.0.2.9 10.0.0.11 5555 8600\n" + request, State::Invalid, 0, ""},
        {"v1 no end within 107 bytes", "PROXY TCP4 " + std::string(100, '1'), State::Invalid, 0, ""},
        {"v1 bad address", "PROXY TCP4 192.0.2.999 10.0.0.11 5555 8600\r\n", State::Invalid, 0, ""},
        {"v1 IPv6 named TCP4", "PROXY TCP4 2001:db8::9 fd00::11 5555 8600\r\n", State::Invalid, 0, ""},
        {"v1 port too large", "PROXY TCP4 192.0.2.9 10.0.0.11 65536 8600\r\n", State::Invalid, 0, ""},
        {"v1 port with a sign", "PROXY TCP4 192.0.2.9 10.0.0.11 +555 8600\r\n", State::Invalid, 0, ""},
        {"v1 port with a leading zero", "PROXY TCP4 192.0.2.9 10.0.0.11 0555 8600\r\n", State::Invalid, 0,
         ""},
        {"v1 field missing", "PROXY TCP4 192.0.2.9 10.0.0.11 5555\r\n", State::Invalid, 0, ""},
        {"v1 field too many", "PROXY TCP4 192.0.2.9 10.0.0.11 5555 8600 1\r\n", State::Invalid, 0, ""},
        {"v1 double space", "PROXY TCP4  192.0.2.9 10.0.0.11 5555 8600\r\n", State::Invalid, 0, ""},
        {"v1 unknown protocol", "PROXY UDP4 192.0.2.9 10.0.0.11 5555 8600\r\n", State::Invalid, 0, ""},
        {"plain HTTP", request, State::Invalid, 0, ""},
        {"lower-case signature", "proxy TCP4 192.0.2.9 10.0.0.11 5555 8600\r\n", State::Invalid, 0, ""},
    };
    for (const Case& c : cases) {
        // The parser gets the whole of what has arrived, which may reach past the header into the
        // request.
        const ProxyHeader h = server::parseProxyHeader(c.bytes);
        EXPECT_EQ(h.state, c.state) << c.what;
        // Length and source mean something for a complete header alone. A state that differs from
        // the expected one has already been reported above, so nothing more is compared for that
        // row.
        if (h.state != State::Complete || c.state != State::Complete) continue;
        // The length counts the header only, so the caller knows where the request begins: 28 for
        // the first row although a request follows.
        EXPECT_EQ(h.length, c.length) << c.what;
        EXPECT_EQ(sourceText(h), c.source) << c.what;
    }
    // Every prefix of a valid header is incomplete, never invalid or complete.
    for (const std::string& whole :
         {full4, tcp6("2001:db8::7"), std::string("PROXY TCP4 1.2.3.4 5.6.7.8 1 2\r\n")})
        for (std::size_t n = 1; n < whole.size(); ++n)
            EXPECT_EQ(server::parseProxyHeader(whole.substr(0, n)).state, State::Incomplete) << n;
}

TEST(PeerListTest, AddressesAndRangesOfBothFamilies) {
    const auto list =
        server::PeerList::parse("127.0.0.1,10.1.0.0/16,fd00::/8,2001:db8::5,192.0.2.128/25,0.0.0.0/0");
    ASSERT_TRUE(list.ok()) << list.error();
    const auto narrow = server::PeerList::parse("127.0.0.1,10.1.0.0/16,fd00::/8,2001:db8::5,192.0.2.128/25");
    ASSERT_TRUE(narrow.ok()) << narrow.error();
    struct Case {
        const char* address;
        bool listed;
    };
    const Case cases[] = {
        {"127.0.0.1", true},    {"127.0.0.2", false},       {"10.1.255.3", true},
        {"10.2.0.1", false},    {"192.0.2.128", true},      {"192.0.2.127", false},
        {"fd12::1", true},      {"fe00::1", false},         {"2001:db8::5", true},
        {"2001:db8::6", false}, {"::ffff:127.0.0.1", true}, {"::ffff:127.0.0.2", false},
        {"::1", false},         {"::ffff:10.1.0.9", true},
    };
    for (const Case& c : cases) {
        // Zeroed for each row, so that port and scope are 0 and nothing of the previous address
        // remains.
        sockaddr_storage sa{};
        if (std::string(c.address).find(':') == std::string::npos) {
            auto* in = reinterpret_cast<sockaddr_in*>(&sa);
            in->sin_family = AF_INET;
            inet_pton(AF_INET, c.address, &in->sin_addr);
        } else {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&sa);
            in6->sin6_family = AF_INET6;
            inet_pton(AF_INET6, c.address, &in6->sin6_addr);
        }
        EXPECT_EQ(narrow->contains(reinterpret_cast<const sockaddr*>(&sa)), c.listed) << c.address;
        // /0 takes every IPv4 address, mapped ones too, and no other IPv6 address.
        const bool v4 = std::string(c.address).find('.') != std::string::npos;
        EXPECT_EQ(list->contains(reinterpret_cast<const sockaddr*>(&sa)), c.listed || v4) << c.address;
    }
    EXPECT_TRUE(server::PeerList::parse("").value().empty());
    // One bad entry spoils the whole list: an empty item at the start, middle or end, a host name,
    // a prefix longer than the address (33 of 32, 129 of 128), a prefix missing, negative or
    // followed by other text, a trailing space, or an octet above 255.
    for (const char* bad :
         {"127.0.0.1,", ",127.0.0.1", "127.0.0.1,,10.0.0.1", "balancer.local", "10.0.0.0/33", "fd00::/129",
          "10.0.0.0/", "10.0.0.0/-1", "10.0.0.0/8x", "127.0.0.1 ", "10.0.0.256"})
        EXPECT_FALSE(server::PeerList::parse(bad).ok()) << bad;
}

// A complete sign-in request. Content-Length is taken from the encoded form, so the service knows
// where the body ends whatever the length of the email and password.
std::string loginRequest(const std::string& email, const std::string& password) {
    const std::string form = loginForm(email, password);
    return "POST /member HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " +
           std::to_string(form.size()) + "\r\n\r\n" + form;
}

// Does not ask for the connection to be closed, so a test that reads to the end depends on the
// service closing it.
const std::string kHealth = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// The service with 127.0.0.1 as its balancer; other loopback addresses are clients of their own.
class ProxyTest : public ServerTest {
  protected:
    // Runs for each test that uses this fixture, unless a derived one overrides it again.
    void adjust(server::ServiceOptions& options) override {
        options.limits.proxyFrom = server::PeerList::parse("127.0.0.1").value();
        // Must stay below the 5 seconds that exchange waits, or the test with half a header would
        // give up before the service cuts the connection.
        options.limits.headerSeconds = 2;
    }
    // Sends `bytes` from `source`, in two pieces a little apart when `split` is not 0, and reads
    // until the service closes.
    std::string exchange(const std::string& source, const std::string& bytes, std::size_t split = 0) {
        // `source` is the address the socket is bound to, and so the peer the service sees; the
        // named client exists only in the bytes sent.
        RawClient c(source, service->port());
        EXPECT_TRUE(c.connected()) << source;
        // `split` may not exceed the size of `bytes`, or the second substr throws. The pause gives
        // the service time to read the first piece by itself.
        if (split != 0) {
            c.send(bytes.substr(0, split));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // With `split` 0 this is everything, in one piece.
        c.send(bytes.substr(split));
        std::string reply;
        // A service that leaves the connection open fails the test here, and whatever had arrived
        // by then is still returned. A reset counts as closed, as closedBy takes a failed recv for
        // the end.
        EXPECT_TRUE(c.closedBy(Clock::now() + std::chrono::seconds(5), &reply));
        return reply;
    }
    // The first line of the reply. A refused connection gives an empty reply, which stays empty
    // and so never equals an expected status.
    std::string status(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }
};

TEST_F(ProxyTest, TheClientTheBalancerNamesIsTheOneLogged) {
    struct Case {
        const char* what;
        std::string header;
        std::size_t split;
        const char* client;
    };
    // The cuts fall in different places: 9 is inside the 12-byte signature, 20 inside the version
    // 1 line, and 40 is 12 bytes into the HTTP head behind a 28-byte header. The last two rows
    // name nobody, so the balancer's own address is logged.
    const Case cases[] = {
        {"v2 TCP4", tcp4("192.0.2.7"), 0, "192.0.2.7"},
        {"v2 TCP4 in pieces", tcp4("192.0.2.8"), 9, "192.0.2.8"},
        {"v2 header and head in one piece, cut in the head", tcp4("192.0.2.6"), 40, "192.0.2.6"},
        {"v2 TCP6", tcp6("2001:db8::7"), 0, "2001:db8::7"},
        {"v1 TCP4", "PROXY TCP4 192.0.2.9 10.0.0.11 5555 8600\r\n", 20, "192.0.2.9"},
        {"v2 LOCAL", kLocal, 0, "127.0.0.1"},
        {"v1 UNKNOWN", "PROXY UNKNOWN\r\n", 0, "127.0.0.1"},
    };
    for (const Case& c : cases) {
        // A new capture for each row, so that the count of one below is of this row's sign-in
        // alone.
        kzc::CaptureLog log;
        const std::string email = std::string("nobody") + std::to_string(&c - cases) + "@x.cn";
        EXPECT_EQ(status(exchange("127.0.0.1", c.header + loginRequest(email, "x"), c.split)),
                  "HTTP/1.1 401 Unauthorized")
            << c.what;
        // Exactly one line: a second one for the same attempt would fail as well as a missing one.
        EXPECT_EQ(log.countContaining(std::string("from ") + c.client + ": no such account"), 1) << c.what;
    }
    // The library too has the named client: a good sign-in is logged with it.
    kzc::CaptureLog log;
    EXPECT_EQ(status(exchange("127.0.0.1", tcp4("198.51.100.4") + loginRequest(kEmail, kPassword))),
              "HTTP/1.1 200 OK");
    EXPECT_TRUE(log.contains("from 198.51.100.4")) << "login of the account";
}

TEST_F(ProxyTest, EachNamedClientHasItsOwnSignInThrottle) {
    // Twenty failures under twenty different emails: what adds up is the client's address, not one
    // account's failures. All twenty still get the ordinary 401.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(
            status(exchange("127.0.0.1",
                            tcp4("192.0.2.7") + loginRequest("user" + std::to_string(i) + "@x.cn", "wrong"))),
            "HTTP/1.1 401 Unauthorized")
            << i;
    // The password is right this time, so the refusal shows that a held client is turned away
    // whatever it sends.
    const std::string held = exchange("127.0.0.1", tcp4("192.0.2.7") + loginRequest(kEmail, kPassword));
    EXPECT_EQ(status(held), "HTTP/1.1 429 Too Many Requests");
    EXPECT_NE(held.find("\r\nRetry-After: 1\r\n"), std::string::npos) << held;
    // Another client behind the same balancer, and the balancer speaking for itself, go on.
    EXPECT_EQ(status(exchange("127.0.0.1", tcp4("192.0.2.8") + loginRequest(kEmail, kPassword))),
              "HTTP/1.1 200 OK");
    EXPECT_EQ(status(exchange("127.0.0.1", kLocal + loginRequest(kEmail, kPassword))), "HTTP/1.1 200 OK");
}

TEST_F(ProxyTest, ConnectionsCountAgainstTheNamedClient) {
    // 32 connections of one client wait in their heads; the balancer's address is not what counts.
    std::vector<std::unique_ptr<RawClient>> open;
    for (int i = 0; i < 32; ++i) {
        // Kept by pointer in `open`, since a RawClient cannot be copied and closes its socket when
        // it is destroyed.
        open.push_back(std::make_unique<RawClient>("127.0.0.1", service->port()));
        // The blank line that ends the head is left out, so the service has a named client but no
        // request to answer, and the connection stays occupied.
        open.back()->send(tcp4("192.0.2.7") + "GET /health HTTP/1.1\r\n");
    }
    std::string reply;
    {
        RawClient over("127.0.0.1", service->port());
        // A whole request, which would be answered if the connection were admitted. An empty reply
        // therefore comes from the limit and not from an unfinished head.
        over.send(tcp4("192.0.2.7") + kHealth);
        EXPECT_TRUE(over.closedBy(Clock::now() + std::chrono::seconds(5), &reply));
        EXPECT_EQ(reply, "") << "the 33rd of one client is closed unanswered";
    }
    // Same balancer, another client: it has no connections open and is served.
    EXPECT_EQ(status(exchange("127.0.0.1", tcp4("192.0.2.8") + kHealth)), "HTTP/1.1 200 OK");
    EXPECT_EQ(status(exchange("127.0.0.2", kHealth)), "HTTP/1.1 200 OK");
    // Once they close, the client's count is free again.
    open.clear();
    const auto until = Clock::now() + std::chrono::seconds(5);
    // The service learns of the closed sockets in its own time, so the request is repeated until
    // it is served or 5 seconds have passed.
    while (status(exchange("127.0.0.1", tcp4("192.0.2.7") + kHealth)) != "HTTP/1.1 200 OK" &&
           Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Decides the test, as the loop above also ends when time runs out.
    EXPECT_EQ(status(exchange("127.0.0.1", tcp4("192.0.2.7") + kHealth)), "HTTP/1.1 200 OK");
}

TEST_F(ProxyTest, TheBalancerWithoutAValidHeaderIsClosedUnanswered) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* logged;
    };
    // The first three can be refused as soon as they are read. The last stops after the 16 fixed
    // bytes and 4 of the 12 address bytes, which is valid so far, so only the 2-second limit ends
    // it, with a log line of its own.
    const Case cases[] = {
        {"plain HTTP", kHealth, "connection from balancer 127.0.0.1 refused: no valid PROXY header"},
        {"v2 of another version", v2(0x11, 0x11, tcp4("192.0.2.7").substr(16)) + kHealth,
         "connection from balancer 127.0.0.1 refused: no valid PROXY header"},
        {"v1 with a bad address", "PROXY TCP4 192.0.2.999 10.0.0.11 5555 8600\r\n" + kHealth,
         "connection from balancer 127.0.0.1 refused: no valid PROXY header"},
        {"half a header, then nothing", tcp4("192.0.2.7").substr(0, 20),
         "connection from balancer 127.0.0.1 cut: PROXY header not complete in time"},
    };
    for (const Case& c : cases) {
        kzc::CaptureLog log;
        // Nothing is written back, not even a 400: without a header there is no client to answer.
        // The log line is then the only trace of the refusal.
        EXPECT_EQ(exchange("127.0.0.1", c.bytes), "") << c.what;
        EXPECT_TRUE(log.contains(c.logged)) << c.what;
    }
}

// The opposite of the balancer's case: an unlisted peer gets an ordinary HTTP error, for either
// version of the header.
TEST_F(ProxyTest, AHeaderFromAPeerNotListedIsABadRequest) {
    for (const std::string& header :
         {tcp4("192.0.2.7"), std::string("PROXY TCP4 192.0.2.7 10.0.0.11 5555 8600\r\n")}) {
        kzc::CaptureLog log;
        const std::string reply = exchange("127.0.0.2", header + loginRequest("nobody@x.cn", "x"));
        EXPECT_EQ(status(reply), "HTTP/1.1 400 Bad Request");
        EXPECT_NE(reply.find(R"({"code":400,"msg":"请求格式错误"})"), std::string::npos) << reply;
        EXPECT_TRUE(log.contains("PROXY header from 127.0.0.2, which is not a listed balancer, refused"));
        // The address claimed in the header must not reach the log, or any peer could put another
        // client's name there.
        EXPECT_FALSE(log.contains("192.0.2.7"));
    }
    // Without a header it is an ordinary client.
    EXPECT_EQ(status(exchange("127.0.0.2", kHealth)), "HTTP/1.1 200 OK");
}

// Without balancers listed, no peer may send a header, the one on the loopback included.
class NoBalancerTest : public ProxyTest {
  protected:
    // Replaces ProxyTest's settings, so the options stay as the base fixture made them, the header
    // time included.
    void adjust(server::ServiceOptions&) override {}
};

TEST_F(NoBalancerTest, EveryHeaderIsABadRequest) {
    // LOCAL and UNKNOWN are refused too, although they name no client: the header itself is what
    // is not allowed.
    for (const std::string& header : {tcp4("192.0.2.7"), kLocal, std::string("PROXY UNKNOWN\r\n")})
        EXPECT_EQ(status(exchange("127.0.0.1", header + kHealth)), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(status(exchange("127.0.0.1", kHealth)), "HTTP/1.1 200 OK");
}

}  // namespace
}  // namespace kzc::server_test
