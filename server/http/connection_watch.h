// Deadlines for the connections of the HTTP server: the header block must be complete within
// a fixed time from the connection's start (or from the end of the previous request on the
// same connection), and a body must keep a minimum average rate after a short grace. A watch
// thread shuts down the socket of a connection that misses either, which ends it; an idle
// timer that each byte restarts would let a trickling client hold its connection for ever.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "server/http/http_observer.h"

namespace kzc::server {

struct WatchLimits {
    std::chrono::milliseconds header{10000};
    std::size_t minBodyBytesPerSecond = 16 * 1024;
    std::chrono::milliseconds bodyGrace{2000};
    HttpObserver* observer = &unobserved();
};

class ConnectionWatch {
  public:
    explicit ConnectionWatch(const WatchLimits& limits);
    ~ConnectionWatch();
    ConnectionWatch(const ConnectionWatch&) = delete;
    ConnectionWatch& operator=(const ConnectionWatch&) = delete;

    // `key` names the connection until closed(); `fd` is its socket.
    void opened(const void* key, int fd, std::string address);
    void closed(const void* key);
    void headersDone(const void* key);
    void bodyBytes(const void* key, std::size_t n);
    // The request is being answered: no deadline runs until the next request starts.
    void answering(const void* key);
    void requestDone(const void* key);
    // Ends one connection to make room for a newcomer, if one started before `than` holds its
    // place without using it: first the one idle longest between requests, then the slowest
    // body under the minimum rate (an upload that keeps the rate is never chosen). True when
    // it ended one.
    bool cutForRoom(std::chrono::steady_clock::time_point than);

  private:
    using Clock = std::chrono::steady_clock;
    enum class Phase { Headers, Body, Answering };
    struct Entry {
        int fd = -1;
        std::string address;
        Phase phase = Phase::Headers;
        Clock::time_point since;
        std::size_t bodyBytes = 0;
        bool cut = false;
    };
    void watch();
    void setPhase(const void* key, Phase phase);

    WatchLimits limits_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::unordered_map<const void*, Entry> entries_;
    std::thread thread_;
};

}  // namespace kzc::server
