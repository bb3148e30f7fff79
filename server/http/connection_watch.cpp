/*
 * Keeps one entry per connection with its phase, the time that phase began and the body bytes
 * counted in it. The caller reports each step by key, and a thread checks all entries about every
 * 100 ms, shutting down sockets that are too slow. cutForRoom() ends one on request. Sockets are
 * only shut down here, never closed, and a cut entry stays until closed() is called. One mutex
 * guards everything.
 */
#include "server/http/connection_watch.h"

#include <sys/socket.h>

#include "platform/base/debug_log.h"

namespace kzc::server {

// The thread may start here because thread_ is the last member declared, so all it uses is already
// built.
ConnectionWatch::ConnectionWatch(const WatchLimits& limits) : limits_(limits), thread_([this] { watch(); }) {}

ConnectionWatch::~ConnectionWatch() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void ConnectionWatch::opened(const void* key, int fd, std::string address) {
    std::lock_guard lock(mutex_);
    Entry& e = entries_[key];
    // A key may come back for a new connection, which must not inherit the old phase or cut mark.
    e = Entry{};
    e.fd = fd;
    e.address = std::move(address);
    e.since = Clock::now();
}

void ConnectionWatch::closed(const void* key) {
    // Under the lock, so that the watch never shuts down a socket number that was reused.
    std::lock_guard lock(mutex_);
    entries_.erase(key);
}

// Restarts both clock and byte count, so each phase is judged on its own. The cut mark is kept,
// and an unknown key is ignored.
void ConnectionWatch::setPhase(const void* key, Phase phase) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    it->second.phase = phase;
    it->second.since = Clock::now();
    it->second.bodyBytes = 0;
}

void ConnectionWatch::headersDone(const void* key) {
    setPhase(key, Phase::Body);
}
void ConnectionWatch::answering(const void* key) {
    setPhase(key, Phase::Answering);
}
void ConnectionWatch::requestDone(const void* key) {
    setPhase(key, Phase::Headers);
}

void ConnectionWatch::bodyBytes(const void* key, std::size_t n) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it != entries_.end()) it->second.bodyBytes += n;
}

bool ConnectionWatch::cutForRoom(Clock::time_point than) {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    Entry* idle = nullptr;
    Entry* slow = nullptr;
    double slowest = 0;
    for (auto& [key, e] : entries_) {
        // A connection already cut is still ending, so it cannot make room twice.
        if (e.cut || e.since >= than) continue;
        // A connection just handed over is in this phase too, its head whole but not yet read.
        if (e.phase == Phase::Headers && now - e.since >= std::chrono::seconds(1) &&
            (!idle || e.since < idle->since))
            idle = &e;
        if (e.phase != Phase::Body) continue;
        const double seconds = std::chrono::duration<double>(now - e.since).count();
        // Judged over a second at least: a body's first bytes come in bursts.
        if (seconds < 1.0) continue;
        // With the default minimum of 16384 bytes a second, 30000 bytes in 3 seconds give 10000
        // and make a candidate; 60000 give 20000 and are spared.
        const double rate = static_cast<double>(e.bodyBytes) / seconds;
        if (rate < static_cast<double>(limits_.minBodyBytesPerSecond) && (!slow || rate < slowest)) {
            slow = &e;
            slowest = rate;
        }
    }
    Entry* chosen = idle ? idle : slow;
    if (!chosen) return false;
    chosen->cut = true;
    ::shutdown(chosen->fd, SHUT_RDWR);
    kzc::Debug::log("connection from " + chosen->address + " cut to make room: " +
                    (idle ? "idle longest between requests" : "the slowest body under the minimum rate"));
    return true;
}

void ConnectionWatch::watch() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // Releases the lock while it waits. An early wake-up only means an early check, and the
        // loop condition sees stopping_.
        wake_.wait_for(lock, std::chrono::milliseconds(100));
        const auto now = Clock::now();
        for (auto& [key, e] : entries_) {
            if (e.cut) continue;
            const auto elapsed = now - e.since;
            const char* why = nullptr;
            RefusedBecause cause = RefusedBecause::HeaderDeadline;
            if (e.phase == Phase::Headers && elapsed > limits_.header) {
                why = "header block not complete in time";
            } else if (e.phase == Phase::Body && elapsed > limits_.bodyGrace) {
                const double seconds = std::chrono::duration<double>(elapsed).count();
                // The average covers the whole phase, grace included: after 3 seconds at the
                // default rate, 49152 bytes must have arrived.
                if (static_cast<double>(e.bodyBytes) <
                    seconds * static_cast<double>(limits_.minBodyBytesPerSecond))
                    why = "body slower than the minimum rate";
                cause = RefusedBecause::SlowBody;
            }
            if (!why) continue;
            limits_.observer->connectionRefused(cause);
            e.cut = true;
            ::shutdown(e.fd, SHUT_RDWR);
            kzc::Debug::log(std::string("connection from ") + e.address + " cut: " + why);
        }
    }
}

}  // namespace kzc::server
