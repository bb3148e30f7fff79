// Between a client and a PostgreSQL server, on a Unix socket of its own: passes the protocol's
// messages through and counts the client's round trips, the messages after which it waits for
// the server's answer (a Sync ends each extended-protocol exchange, a Query each simple one).
// A pipeline sends many statements before one Sync: one round trip for all of them.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kzc::server_bench {

class RoundTripCounter {
  public:
    // Listens in `folder` (as .s.PGSQL.5432, so an address names the folder as its host) and
    // connects each client to the server's socket `serverSocket`.
    RoundTripCounter(const std::filesystem::path& folder, const std::filesystem::path& serverSocket);
    ~RoundTripCounter();
    RoundTripCounter(const RoundTripCounter&) = delete;
    RoundTripCounter& operator=(const RoundTripCounter&) = delete;

    long roundTrips() const { return roundTrips_.load(); }
    void reset() { roundTrips_ = 0; }

  private:
    void pass(int from, int to, bool fromClient);

    std::filesystem::path server_;
    int listen_ = -1;
    std::atomic<long> roundTrips_{0};
    std::thread accepter_;
    std::mutex mutex_;
    std::vector<std::thread> pipes_;
    std::vector<int> open_;
};

}  // namespace kzc::server_bench
