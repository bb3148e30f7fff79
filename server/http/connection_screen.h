// The listening socket in front of the HTTP library. Each new connection waits here until its
// request head is whole (within a fixed time from the connection's start), is looked at without
// being read (MSG_PEEK), and is then handed to the library, or refused with a JSON reply when
// the head is malformed, too long or of an unsupported version. A connection from a listed
// balancer must first bring a PROXY header, read off within the same time; the address it names
// is then the connection's address for the limits, the logs and the library. The total and
// per-address connection limits are counted here, over the connection's whole life.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/result.h"
#include "server/http/http_observer.h"
#include "server/http/peer_list.h"
#include "server/http/request_head.h"

struct sockaddr;

namespace kzc::server {

struct ScreenLimits {
    HeadLimits head;
    unsigned maxConnections = 512;
    unsigned maxConnectionsPerAddress = 32;
    std::chrono::milliseconds header{10000};
    // Balancers whose connections begin with a PROXY header; empty: none is taken.
    PeerList proxyFrom;
    HttpObserver* observer = &unobserved();
};

// Connections taken beyond the total while handed-over ones that were ended to make room for
// them have not closed yet; the library's own limit leaves room for them.
inline constexpr unsigned kRoomInFlight = 64;

class ConnectionScreen {
  public:
    // Takes a connection whose head passed; returns false when it could not (the socket is then
    // closed by whoever failed).
    using HandOver = std::function<bool(int fd, const sockaddr* address, unsigned addressLength)>;
    // Asked when the total is reached and no connection here is waiting for its head: ends one
    // of the handed-over connections that idles or trickles, started before `than`; true when
    // it did (the connection ends soon, and the newcomer is taken meanwhile).
    using MakeRoom = std::function<bool(std::chrono::steady_clock::time_point than)>;

    ConnectionScreen(const ScreenLimits& limits, HandOver handOver, MakeRoom makeRoom = {});
    ~ConnectionScreen();
    ConnectionScreen(const ConnectionScreen&) = delete;
    ConnectionScreen& operator=(const ConnectionScreen&) = delete;

    Status listen(const std::string& host, std::uint16_t port);
    std::uint16_t port() const { return port_; }
    // A handed-over connection from `address` has ended.
    void closed(const std::string& address);
    void stop();

  private:
    using Clock = std::chrono::steady_clock;
    struct Waiting {
        int fd = -1;
        std::string address;
        std::vector<unsigned char> sockaddrBytes;
        Clock::time_point deadline;
        Clock::time_point since;      // when it was accepted
        bool refused = false;         // reply sent; reading what is left until the client closes
        bool awaitingProxy = false;   // from a listed balancer, its PROXY header not read yet
        bool addressCounted = false;  // counted against `address`'s limit (always in the total)
        bool peerDone = false;        // the peer will send no more: an unfinished head never ends
    };
    void run();
    void acceptAll();
    // At the total: closes the connection waiting longest for its head here, or has a
    // handed-over one ended; false when there is none to close.
    bool makeRoom();
    // True when the connection leaves the waiting list.
    bool look(Waiting& w);
    // Reads the PROXY header; true when the connection left the waiting list.
    bool readProxyHeader(Waiting& w);
    // Counts `w` against its address's limit; false (and nothing counted) when it is full.
    bool countAddress(Waiting& w);
    void drop(Waiting& w);
    enum class Peeked { Nothing, Gone, Bytes };
    // Looks at what has arrived, up to `into`'s size, without taking it; `into` is cut to what
    // came. A connection that closed or failed is dropped: Gone.
    Peeked peek(Waiting& w, std::string& into);
    void forget(const std::string& address, bool addressCounted = true);

    ScreenLimits limits_;
    HandOver handOver_;
    MakeRoom makeRoomElsewhere_;
    // Out of file descriptors: the listening socket rests until then, and the log says so once
    // a second.
    Clock::time_point acceptPausedUntil_{};
    Clock::time_point lastFdLog_{};
    int listenFd_ = -1;
    int wakeFd_ = -1;
    std::uint16_t port_ = 0;
    std::vector<Waiting> waiting_;  // only the screen's thread touches it
    std::mutex countMutex_;
    std::map<std::string, unsigned> perAddress_;
    unsigned total_ = 0;
    std::thread thread_;
};

}  // namespace kzc::server
